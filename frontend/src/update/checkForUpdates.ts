import { t as translate } from '../i18n';
import type { CheckResult, UpdateController } from './controller';

export interface CheckForUpdatesDeps {
  controller: Pick<UpdateController, 'checkNow'>;
  /** the view's updateBusy flag */
  isBusy(): boolean;
  /** sets updateBusy (and re-renders the button) */
  setBusy(busy: boolean): void;
  toast(kind: 'ok' | 'err', text: string): void;
  t?: (key: string) => string;
}

/**
 * The settings button's action. Answers the check's result, or null when a
 * check from this button was still running and the press was ignored.
 * "available" shows nothing here: the update dialog is on screen.
 */
export async function checkForUpdates(deps: CheckForUpdatesDeps): Promise<CheckResult | null> {
  if (deps.isBusy()) return null;
  const t = deps.t ?? translate;
  deps.setBusy(true);
  try {
    const result = await deps.controller.checkNow();
    if (result === 'up-to-date') deps.toast('ok', t('upd.upToDate'));
    else if (result === 'managed') deps.toast('ok', t('upd.managed'));
    else if (result === 'error') deps.toast('err', t('upd.checkFail'));
    return result;
  } finally {
    deps.setBusy(false);
  }
}
