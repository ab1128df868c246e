// The failure texts of native commands that the page tells apart. A
// command fails with {"err": text}; where the page acts on which failure it
// was, it compares the text with one of these. tests/shared/
// native_error_texts.json holds the same table: a native test checks it
// against the texts the commands really give, a page test against this one,
// so a reworded message fails a test instead of silently changing the page.
'use strict';

const NATIVE_ERRORS = Object.freeze({
  noFile: 'No existe ese archivo',                             // fs_read
  protected: 'Ese archivo está protegido: Tovira no lo abre',  // fs_*
  outsideFolder: 'Esa ruta sale de la carpeta de trabajo',     // fs_*
  folderGone: 'La carpeta de trabajo ya no existe',            // fs_*
  cancelled: 'Cancelado',                                      // whisper_get
});
