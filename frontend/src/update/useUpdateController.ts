import { useEffect, useMemo, useReducer } from 'preact/hooks';
import type { UpdateAdapter } from './adapter';
import { createUpdateController } from './controller';
import type { UpdateController, UpdateControllerOptions } from './controller';

/**
 * One controller for the life of the component: the component re-renders on
 * every snapshot change, the schedule starts on the first mount and the
 * timers go with the component. Read the state with getSnapshot() in render.
 * Adapter and options are read on the first render only.
 */
export function useUpdateController(adapter: UpdateAdapter, options?: UpdateControllerOptions): UpdateController {
  const controller = useMemo(() => createUpdateController(adapter, options), []);
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const rendered = controller.getSnapshot();
    const unsubscribe = controller.subscribe(() => bump(0));
    // A change between the render and this effect would otherwise be missed.
    if (controller.getSnapshot() !== rendered) bump(0);
    controller.startSchedule();
    return () => {
      unsubscribe();
      controller.dispose();
    };
  }, [controller]);
  return controller;
}
