// The update flow of the main window: adapter over the shell's installer,
// controller (state machine and schedule), its hook, the dialog and the
// settings button's action.

export { updaterAdapter, pendingUpdate, NO_PENDING_UPDATE } from './adapter';
export type { CheckAnswer, FoundUpdate, ManagedUpdates, UpdateAdapter } from './adapter';
export { createUpdateController, downloadPercent, INITIAL_SNAPSHOT } from './controller';
export type {
  CheckResult,
  CheckSchedule,
  UpdateController,
  UpdateControllerOptions,
  UpdatePhase,
  UpdateSnapshot,
} from './controller';
export { useUpdateController } from './useUpdateController';
export { UpdateDialog } from './UpdateDialog';
export type { UpdateDialogProps } from './UpdateDialog';
export { UPDATE_DIALOG_TEXT, updateDialogTexts } from './texts';
export type { UpdateDialogTexts } from './texts';
export { checkForUpdates } from './checkForUpdates';
export type { CheckForUpdatesDeps } from './checkForUpdates';
