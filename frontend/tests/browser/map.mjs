// What the map shows, read the way a user finds it: by moving the pointer
// over the canvas.

/**
 * Every tile with a point of the sweep inside it (a grid of `step` px): its
 * tooltip, the first point found inside it, and the colour most of its
 * sampled pixels have (a label or frame on a few of them does not count).
 */
export function mapTiles(page, step = 5) {
  return page.evaluate((step) => {
    const c = document.getElementById('treemap');
    const tip = document.getElementById('tooltip');
    const r = c.getBoundingClientRect();
    const px = c.getContext('2d');
    const dpr = c.width / r.width;
    const found = {};
    for (let y = 3; y < r.height; y += step) {
      for (let x = 3; x < r.width; x += step) {
        c.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + x, clientY: r.top + y, bubbles: true }));
        const name = tip.style.display === 'block' ? tip.querySelector('b')?.textContent : null;
        if (!name) continue;
        const t = (found[name] ??= { x: r.left + x, y: r.top + y, tip: tip.innerText, colours: {} });
        const rgb = [...px.getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data.slice(0, 3)].join();
        t.colours[rgb] = (t.colours[rgb] ?? 0) + 1;
      }
    }
    c.dispatchEvent(new MouseEvent('mouseleave'));
    for (const t of Object.values(found)) {
      t.rgb = Object.entries(t.colours)
        .sort((a, b) => b[1] - a[1])[0][0]
        .split(',')
        .map(Number);
      delete t.colours;
    }
    return found;
  }, step);
}
