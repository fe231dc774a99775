// Tray menu entry. The menu itself arrives later; until then the page only takes
// the stored theme so the window never flashes the wrong colours.

function storedTheme(): string | null {
  try {
    return localStorage.getItem('quarrow_theme');
  } catch {
    return null;
  }
}

function applyTheme(): void {
  const pref = storedTheme();
  let dark = pref !== 'light';
  if (pref !== 'dark' && pref !== 'light' && typeof window.matchMedia === 'function') {
    dark = window.matchMedia('(prefers-color-scheme: dark)').matches;
  }
  document.documentElement.classList.toggle('light', !dark);
}

applyTheme();
