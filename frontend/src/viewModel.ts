// What the map and the list show of the tree, in one place that both read:
// the name filter, the size shown, the rule verdicts (remembered between
// layouts) and the display items of each folder's entries. The treemap only
// lays out and paints what it gets from here; the sorted list builds its rows
// from the same items, so the two views never disagree on a name, a size or
// a verdict. Every change announces itself; the treemap lays out again.

import { Announcer } from './observable';
import { RuleEngine } from './rules';
import type { Beside, RuleVerdict } from './rules';
import { ItemMemo, NestMemo } from './renderer/layout';
import type { DisplayItem } from './renderer/layout';
import type { StoreNode, TreeStore } from './store';
import type { SizeBy } from './sizes';
import type { CompareBase } from './compare';

/** Verdicts are remembered per path between layouts; the bound only guards memory. */
const VERDICT_CACHE_LIMIT = 200000;

export class ViewModel extends Announcer {
  filterText = '';
  ruleEngine = new RuleEngine();
  /** which size areas, labels, shares and the order of the list follow */
  sizeBy: SizeBy = 'disk';
  /**
   * The earlier scan the one on screen is compared with, or null: while set,
   * the map colours folders by their change and the list sorts by growth.
   */
  compare: CompareBase | null = null;
  /**
   * Verdicts by parent prefix, then by name. Keyed by the entry's own name
   * string, whose hash the engine keeps, rather than by a freshly joined path,
   * which would have to be flattened and hashed on every layout.
   */
  private verdicts = new Map<string, Map<string, RuleVerdict | null>>();
  private verdictCount = 0;
  /** sharedVerdict's answer, for the root path and the engine it was computed with */
  private shared: { path: string; engine: RuleEngine; verdict: RuleVerdict | null } | null = null;
  /** Display items kept between layouts; replaced with the rules. Set in the constructor, after `verdict`. */
  memo: ItemMemo;
  /** The nested overview's display items, kept between layouts; replaced with the rules like `memo`. */
  nestMemo: NestMemo;

  constructor(private readonly store: TreeStore) {
    super();
    this.memo = this.newMemo();
    this.nestMemo = new NestMemo(this.verdict);
  }

  setFilter(text: string): void {
    const f = String(text ?? '').trim();
    if (f === this.filterText) return;
    this.filterText = f;
    this.announce();
  }

  setUserRules(rules: unknown[]): void {
    this.setRules(new RuleEngine(rules, { home: this.ruleEngine.home }));
  }

  /** The user's home folder, below which the home rules ("~/.cache") apply wherever it lies. */
  setHome(home: string | null): void {
    if (home === this.ruleEngine.home) return;
    this.setRules(new RuleEngine(this.ruleEngine.userRules, { home }));
  }

  private setRules(engine: RuleEngine): void {
    this.ruleEngine = engine;
    this.verdicts.clear();
    this.verdictCount = 0;
    this.shared = null;
    this.memo = this.newMemo();
    this.nestMemo = new NestMemo(this.verdict);
    this.announce();
  }

  setCompare(base: CompareBase | null): void {
    if (base === this.compare) return;
    this.compare = base;
    this.announce();
  }

  setSizeBy(by: SizeBy): void {
    if (by === this.sizeBy) return;
    this.sizeBy = by;
    this.announce();
  }

  private newMemo(): ItemMemo {
    return new ItemMemo(this.verdict, (name) => this.ruleEngine.dependsOnNeighbours(name));
  }

  /** The rule verdict for the path `prefix + name`, remembered between layouts. */
  readonly verdict = (prefix: string, name: string, beside?: Beside): RuleVerdict | null => {
    // Few names have a rule that looks at the neighbours (target beside a
    // Cargo.toml); theirs are not remembered, as the neighbours may change.
    if (this.ruleEngine.dependsOnNeighbours(name)) return this.ruleEngine.evaluate(prefix + name, beside);
    let dir = this.verdicts.get(prefix);
    if (!dir) {
      dir = new Map();
      this.verdicts.set(prefix, dir);
    }
    let v = dir.get(name);
    if (v === undefined) {
      v = this.ruleEngine.evaluate(prefix + name);
      if (this.verdictCount >= VERDICT_CACHE_LIMIT) {
        this.verdicts.clear();
        this.verdictCount = 0;
        this.verdicts.set(prefix, (dir = new Map()));
      }
      dir.set(name, v);
      this.verdictCount++;
    }
    return v;
  };

  /** The display items of a folder's entries by position, the same objects the treemap's tiles carry. */
  itemsOf(node: StoreNode, prefix: string): (i: number) => DisplayItem {
    return this.memo.folder(node, prefix, this.sizeBy);
  }

  /**
   * The advice for the whole scan: the verdict of the scanned folder itself,
   * which every entry below it shares unless a longer rule says otherwise (a
   * scan of /usr is operating system files throughout). Entries with exactly
   * this verdict are drawn untinted, and the legend states it once instead.
   */
  sharedVerdict(): RuleVerdict | null {
    const root = this.store.get(this.store.rootIdx);
    const path = root ? root.name : '';
    const s = this.shared;
    if (s && s.path === path && s.engine === this.ruleEngine) return s.verdict;
    const verdict = path ? this.ruleEngine.evaluate(path) : null;
    this.shared = { path, engine: this.ruleEngine, verdict };
    return verdict;
  }
}
