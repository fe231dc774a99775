// Tray menu entry.

import { startTrayPage } from './tray/page';

const root = document.getElementById('tray-root');
if (root) startTrayPage(root);
