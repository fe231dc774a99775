import { beforeEach, describe, expect, it } from 'vitest';
import { PageStore } from '../../src/app/pageStore';
import { SavedScans, originText, parseOrigin, suggestedName } from '../../src/app/savedScans';
import { setLang } from '../../src/i18n';

beforeEach(() => setLang('en'));

describe('where an opened scan came from', () => {
  it('reads scan_origin answers, and tells a scan of a disk (null) or junk from an origin', () => {
    expect(parseOrigin(null)).toBeNull();
    expect(parseOrigin('x')).toBeNull();
    const o = parseOrigin({
      path: '/tmp/s.json',
      root: '/srv',
      host: 'nas',
      progname: 'ncdu',
      progver: '1.18',
      timestamp: -1,
    });
    expect(o).toEqual({
      path: '/tmp/s.json',
      root: '/srv',
      host: 'nas',
      progname: 'ncdu',
      progver: '1.18',
      timestamp: null,
    });
    expect(parseOrigin({ root: 5, timestamp: 'soon' })).toMatchObject({ root: '', timestamp: null });
  });

  it('names only what the file says', () => {
    const base = { path: 'f', root: '/srv', host: '', progname: '', progver: '', timestamp: null };
    expect(originText(base)).toBe('Scan of /srv');
    expect(originText({ ...base, host: 'nas', progname: 'ncdu', progver: '1.18' })).toBe(
      'Scan of /srv on nas, written by ncdu 1.18',
    );
    const ts = new Date(2026, 11, 1, 14, 2).getTime() / 1000;
    expect(originText({ ...base, host: 'nas', timestamp: ts, progname: 'gdu' })).toBe(
      'Scan of /srv on nas, 2026-12-01 14:02, written by gdu',
    );
  });

  it('suggests a file name from the root that no file system refuses', () => {
    const day = new Date(2026, 11, 18);
    expect(suggestedName('/srv/data/', day)).toBe('data-2026-12-18.json');
    expect(suggestedName('/', day)).toBe('root-2026-12-18.json');
    expect(suggestedName('/a/b:c<d>"e\n', day)).toBe('b_c_d__e_-2026-12-18.json');
    expect(suggestedName(null, day)).toBe('root-2026-12-18.json');
  });
});

describe('SavedScans', () => {
  const setup = (answers: Record<number, unknown>) => {
    const page = new PageStore();
    const calls: [string, Record<string, unknown> | undefined][] = [];
    const pending: (() => void)[] = [];
    const saved = new SavedScans({
      page,
      call: (name, args) => {
        calls.push([name, args]);
        const epoch = Number(args?.epoch);
        return new Promise((resolve) => pending.push(() => resolve(answers[epoch] ?? null)));
      },
    });
    return { page, calls, pending, saved };
  };

  it('asks each scan on screen for its origin once, and drops an answer for a scan since replaced', async () => {
    const { page, calls, pending, saved } = setup({ 1: { root: '/one', host: 'a' }, 2: null });
    page.session.curEpoch = 1;
    page.session.status = { key: 'status.done' }; // another write in the same scan asks nothing more
    expect(calls).toEqual([['scan_origin', { epoch: 1 }]]);
    page.session.curEpoch = 2;
    pending[0]();
    pending[1]();
    await Promise.resolve();
    await Promise.resolve();
    expect(saved.origin).toBeNull();
    expect(saved.noDiskReason()).toBeNull();
    page.session.curEpoch = 3;
    page.session.curEpoch = 1;
    pending[3]();
    await Promise.resolve();
    await Promise.resolve();
    expect(saved.origin?.root).toBe('/one');
    expect(saved.noDiskReason()).toMatch(/opened scan/);
  });

  it('shows the reading and the saving as a progress line, and saving needs a finished scan', () => {
    const { page, saved } = setup({});
    expect(saved.progressText()).toBeNull();
    saved.onImportProgress({ read_bytes: 512, total: 2048 });
    expect(saved.progressText()).toBe('Reading the scan file… 25%');
    saved.onImportProgress({ read_bytes: 4096, total: 0 });
    expect(saved.progressText()).toMatch(/^Reading the scan file… 4/);
    saved.onSaveProgress({ done: 3, total: 10, epoch: 1 });
    expect(saved.progressText()).toBe('Saving the scan: listing folder 3 of 10 again for its files…');
    page.session.fileJob = null;
    expect(saved.canSave()).toBe(false);
    page.tree.reset('/srv');
    page.session.curEpoch = 4;
    expect(saved.canSave()).toBe(true);
    page.session.scanning = true;
    expect(saved.canSave()).toBe(false);
  });
});
