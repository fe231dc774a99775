// The dialog carries its own texts rather than using the page dictionaries,
// so the update flow can be moved into any page unchanged.

export interface UpdateDialogTexts {
  title: string;
  later: string;
  installNow: string;
  downloading: string;
  ready: string;
  install: string;
  error: string;
  retry: string;
}

export const UPDATE_DIALOG_TEXT: Readonly<Record<'zh' | 'en' | 'de' | 'ja' | 'es', UpdateDialogTexts>> = {
  zh: {
    title: '发现新版本 {v}',
    later: '稍后',
    installNow: '立即更新',
    downloading: '正在下载更新… {p}%',
    ready: '更新已下载完成。',
    install: '立即安装并重启',
    error: '更新下载失败。',
    retry: '重试',
  },
  en: {
    title: 'New version {v}',
    later: 'Later',
    installNow: 'Update now',
    downloading: 'Downloading update… {p}%',
    ready: 'Update downloaded and ready to install.',
    install: 'Install and Restart',
    error: 'Update download failed.',
    retry: 'Retry',
  },
  de: {
    title: 'Neue Version {v}',
    later: 'Später',
    installNow: 'Jetzt aktualisieren',
    downloading: 'Update wird geladen… {p}%',
    ready: 'Update geladen und bereit zur Installation.',
    install: 'Installieren und neu starten',
    error: 'Update-Download fehlgeschlagen.',
    retry: 'Wiederholen',
  },
  ja: {
    title: '新しいバージョン {v}',
    later: '後で',
    installNow: '今すぐアップデート',
    downloading: 'アップデートをダウンロード中… {p}%',
    ready: 'アップデートのダウンロードが完了しました。',
    install: 'インストールして再起動',
    error: 'アップデートのダウンロードに失敗しました。',
    retry: '再試行',
  },
  es: {
    title: 'Nueva versión {v}',
    later: 'Más tarde',
    installNow: 'Actualizar ahora',
    downloading: 'Descargando actualización… {p}%',
    ready: 'Actualización descargada y lista para instalar.',
    install: 'Instalar y reiniciar',
    error: 'Error al descargar la actualización.',
    retry: 'Reintentar',
  },
};

/** Texts for a language code; English for any language without an entry. */
export function updateDialogTexts(lang: string): UpdateDialogTexts {
  return Object.prototype.hasOwnProperty.call(UPDATE_DIALOG_TEXT, lang)
    ? UPDATE_DIALOG_TEXT[lang as keyof typeof UPDATE_DIALOG_TEXT]
    : UPDATE_DIALOG_TEXT.en;
}

/** Fills {v} and {p}; a function replacement so "$" in a version stays literal. */
export function fillText(text: string, values: { v?: string; p?: number }): string {
  return text.replace(/\{(v|p)\}/g, (m, k: 'v' | 'p') => (values[k] === undefined ? m : String(values[k])));
}
