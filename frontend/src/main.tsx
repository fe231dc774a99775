// Main window entry. The views arrive later; for now the page shows its header and
// the treemap canvas, following the stored language and theme.

import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { init as initLang, subscribe as subscribeLang } from './i18n';
import { createThemeStore } from './theme';

// Created when the script loads so the stored preference is read before the first paint.
const theme = createThemeStore({ storageKey: 'quarrow_theme' });

export function App() {
  const [, setTick] = useState(0);

  useEffect(() => {
    const rerender = () => setTick((n) => n + 1);
    const offLang = subscribeLang(rerender);
    const offTheme = theme.subscribe(rerender);
    const disposeTheme = theme.init();
    return () => {
      offLang();
      offTheme();
      disposeTheme();
    };
  }, []);

  return (
    <>
      <header class="ozk-winheader">
        <span class="ozk-winheader-brand">Quarrow</span>
      </header>
      <div id="canvas-wrap">
        <canvas id="treemap" />
      </div>
    </>
  );
}

initLang();
const mount = document.getElementById('app');
if (mount) render(<App />, mount);
