// A scan controller whose native side is a script: `list_children` serves
// the given pages by their index (and refuses an unknown one as the native
// side does), `list_drives` answers none, and `script` adds or replaces
// commands. Every call is recorded, and so is every toast.
import { ScanController } from '../../src/app/controller';
import type { ControllerRenderer } from '../../src/app/controller';
import type { ToastAction } from '../../src/app/dom';
import type { ChildrenPage } from '../../src/store';
import { t } from '../../src/i18n';

export type Handler = (args: Record<string, unknown>) => unknown;

export const flush = () => new Promise((res) => setTimeout(res, 0));

export function scriptedController(
  pages: Record<number, ChildrenPage>,
  script: Record<string, Handler>,
  renderer: ControllerRenderer,
) {
  const calls: [string, Record<string, unknown>][] = [];
  const toasts: [string, string, ToastAction?][] = [];
  const handlers: Record<string, Handler> = {
    list_children: (a) => {
      const p = pages[a.idx as number];
      if (!p) throw 'idx 越界: ' + a.idx;
      return { ...p, epoch: a.epoch };
    },
    list_drives: () => [],
    ...script,
  };
  const ctl = new ScanController({
    call: (name, args = {}) => {
      calls.push([name, args]);
      const h = handlers[name];
      try {
        return Promise.resolve(h ? h(args) : null);
      } catch (e) {
        return Promise.reject(e);
      }
    },
    inShell: true,
    now: () => 0,
    toast: (kind, text, action) => toasts.push(action === undefined ? [kind, text] : [kind, text, action]),
    t,
  });
  ctl.attachRenderer(renderer);
  const named = (n: string) => calls.filter((c) => c[0] === n).map((c) => c[1]);
  return { ctl, calls, toasts, handlers, named };
}
