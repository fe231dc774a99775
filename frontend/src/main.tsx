// Main window entry: decides the language before anything is drawn, reads the
// stored theme while the script loads, and mounts the root component.

import { render } from 'preact';
import { init as initLang } from './i18n';
import { createThemeStore } from './theme';
import { App } from './app/App';

// Created when the script loads so the stored preference is read before the first paint.
const theme = createThemeStore({ storageKey: 'quarrow_theme' });

initLang();
const mount = document.getElementById('app');
if (mount) render(<App theme={theme} />, mount);
