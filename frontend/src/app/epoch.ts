// Which scan events the page follows. The page's own epoch counter and the
// native one are independent; a start event brings the real number, and a scan
// the page never asked for (command line, self-check) is taken over by adoption.

export interface EpochDecision {
  /** take over a scan the page did not start (or whose start it missed) */
  adopt: boolean;
  /** go on to handle the event by its kind */
  handle: boolean;
}

/**
 * Events of the current epoch are handled; a start event always is, since it
 * names the scan that now runs. While idle, a progress or done event of a newer
 * epoch means a scan was started without the page and is adopted; anything
 * else is stale.
 */
export function epochDecision(curEpoch: number, scanning: boolean, t: unknown, epoch: number): EpochDecision {
  if (epoch === curEpoch) return { adopt: false, handle: true };
  const adopt = !scanning && epoch > curEpoch && (t === 'progress' || t === 'done');
  // An adopted done event is also handled: the scan it ends is complete, and
  // showing it as anything else would leave the window at "Ready", 0 %.
  return { adopt, handle: t === 'start' || (adopt && t === 'done') };
}
