/*
 * Holds the Spanish texts the document readers throw inside CommandError when they refuse an
 * attachment.
 */
#pragma once

namespace tovira::documents {

// What the person reads when a document cannot be attached.
inline constexpr const char* kTooLarge = "El documento pesa más de 100 MB";
// The figure is plain text that matches the default of `pages` in Limits, just as kTooLarge
// matches `file_bytes`, so changing a default means rewording its message.
inline constexpr const char* kTooManyPages = "El documento tiene más de 2.000 páginas";
inline constexpr const char* kPdfLocked = "Este PDF está protegido con contraseña";
// Also thrown for a file named .pdf whose bytes carry neither the PDF header nor a zip signature.
inline constexpr const char* kPdfDamaged = "El PDF está dañado y no se puede leer";
// Thrown only after every page has been read and none gave text.
inline constexpr const char* kPdfScanned =
    "Este PDF no tiene texto: parece escaneado. Tovira no lee texto dentro de imágenes; "
    "pásalo por un programa de reconocimiento de texto (OCR) y vuelve a adjuntarlo";
inline constexpr const char* kDamaged = "El documento está dañado y no se puede leer";
inline constexpr const char* kUnpackTooLarge =
    "El documento se descomprime en algo demasiado grande; no se abre por seguridad";
inline constexpr const char* kTooDeep =
    "El documento anida demasiados elementos; no se abre por seguridad";
inline constexpr const char* kUnknownFormat =
    "No sé leer este tipo de archivo. Adjunta PDF, Word (.docx), OpenDocument (.odt), EPUB, "
    "texto, Markdown o CSV";
inline constexpr const char* kCancelled = "Cancelado";

}  // namespace tovira::documents
