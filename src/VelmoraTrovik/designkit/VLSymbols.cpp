/*
 * Turns a symbol name and a colour into SVG text, or into a pixmap at a given size and pixel
 * ratio. The drawings are SVG fragments in one constant hash, with a placeholder where the colour
 * goes. A request for text fills in the colour and wraps the fragment in a root element; a request
 * for a pixmap looks in a process-wide cache first and takes that text through Qt's SVG image
 * reader only on a miss. An unknown name gives an empty result on both paths. The cache has no
 * lock, so pixmap requests belong on the GUI thread, as QPixmap itself does.
 */
#include "VelmoraTrovik/designkit/VLSymbols.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QImageReader>

#include <unordered_map>

namespace velmora {

namespace {

// The body of each drawing; "INK" stands for the colour.
const QHash<QString, QString>& table()
{
    // Built on the first call and kept for the life of the process. An entry is a fragment without
    // an svg element of its own, since svg() adds that, and is drawn inside coordinates 0 to 24,
    // the visible box. Single quotes around attributes save escaping in the C++ strings. The
    // placeholder must be in capitals wherever the requested colour belongs; a colour written out,
    // such as the white marks on filled shapes, stays as it is. The hash holds one value per key
    // and a later pair replaces an earlier one, so a repeated name draws its lower entry.
    static const QHash<QString, QString> symbols {
        { QStringLiteral("magnifyingglass"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='2' stroke-linecap='round'>"
                           "<circle cx='10.5' cy='10.5' r='6.5'/><path d='M15.5 15.5L20.5 20.5'/></g>") },
        { QStringLiteral("xmark"),
            QStringLiteral("<g stroke='INK' stroke-width='2.2' stroke-linecap='round'>"
                           "<path d='M6 6l12 12M18 6L6 18'/></g>") },
        { QStringLiteral("plus"),
            QStringLiteral("<g stroke='INK' stroke-width='2' stroke-linecap='round'>"
                           "<path d='M12 4.5v15M4.5 12h15'/></g>") },
        { QStringLiteral("arrow.right"),
            QStringLiteral(
                "<g fill='none' stroke='INK' stroke-width='2' stroke-linecap='round' "
                "stroke-linejoin='round'><path d='M4 12h15'/><path d='M13.5 6.5L19 12l-5.5 5.5'/></g>") },
        { QStringLiteral("gearshape"),
            QStringLiteral(
                "<g fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round'>"
                "<path d='M10.3 2.5h3.4l.5 2.6 1.9.8 2.2-1.5 2.4 2.4-1.5 2.2.8 1.9 2.6.5v3.4l-2.6.5-.8 "
                "1.9 1.5 2.2-2.4 2.4-2.2-1.5-1.9.8-.5 2.6h-3.4l-.5-2.6-1.9-.8-2.2 1.5-2.4-2.4 1.5-2.2-.8-1.9"
                "-2.6-.5v-3.4l2.6-.5.8-1.9-1.5-2.2 2.4-2.4 2.2 1.5 1.9-.8z'/>"
                "<circle cx='12' cy='12' r='3.2'/></g>") },
        { QStringLiteral("paintpalette"),
            QStringLiteral(
                "<path fill='none' stroke='INK' stroke-width='1.8' d='M12 3a9 9 0 1 0 0 18c1.4 0 2-.9 "
                "2-1.8 0-1.3-1.1-1.6-1.1-2.7 0-1 .8-1.7 1.9-1.7H17a4 4 0 0 0 4-4C21 6.6 17 3 12 3z'/>"
                "<g fill='INK'><circle cx='7.5' cy='11' r='1.4'/><circle cx='10' cy='7' r='1.4'/>"
                "<circle cx='14.5' cy='7' r='1.4'/><circle cx='17' cy='10.5' r='1.4'/></g>") },
        { QStringLiteral("clock.arrow.circlepath"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M4.5 12a7.5 7.5 0 1 0 2.2-5.3'/>"
                           "<path d='M6.5 3v3.9h3.9'/><path d='M12 8v4.4l3 1.8'/></g>") },
        { QStringLiteral("waveform"),
            QStringLiteral("<g stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<path d='M3 11v2M6.5 8v8M10 4v16M13.5 7v10M17 9.5v5M20.5 11v2'/></g>") },
        { QStringLiteral("mic.fill"),
            QStringLiteral("<rect x='9' y='2.5' width='6' height='11' rx='3' fill='INK'/>"
                           "<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<path d='M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M9 21h6'/></g>") },
        { QStringLiteral("mic"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<rect x='9' y='2.5' width='6' height='11' rx='3'/>"
                           "<path d='M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M9 21h6'/></g>") },
        { QStringLiteral("arrow.clockwise"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M19.5 12a7.5 7.5 0 1 1-2.2-5.3'/>"
                           "<path d='M17.5 3v3.9h-3.9'/></g>") },
        { QStringLiteral("arrow.up.right"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='2.2' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M6 18L18 6'/><path d='M8.5 6H18v9.5'/></g>") },
        { QStringLiteral("arrow.down.to.line"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M12 3.5v12'/><path d='M7 10.5l5 5 5-5'/>"
                           "<path d='M5 20h14'/></g>") },
        { QStringLiteral("text.alignleft"),
            QStringLiteral("<g stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<path d='M4 6h16M4 10h10M4 14h16M4 18h10'/></g>") },
        { QStringLiteral("speedometer"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<path d='M3.5 16.5a8.5 8.5 0 1 1 17 0'/><path d='M12 16.5l4-5.5'/>"
                           "<path d='M6 12.5l1 .6M12 6.5v1.2M18 12.5l-1 .6'/></g>"
                           "<circle cx='12' cy='16.5' r='1.6' fill='INK'/>") },
        { QStringLiteral("hand.raised"),
            QStringLiteral(
                "<path fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round' "
                "stroke-linecap='round' d='M8 12V5.5a1.5 1.5 0 0 1 3 0V11m0-6.5v-1a1.5 1.5 0 0 1 3 0V11"
                "m0-6a1.5 1.5 0 0 1 3 0v6m0-3.5a1.5 1.5 0 0 1 3 0V15a6 6 0 0 1-6 6h-1.2a6 6 0 0 1-4.6-2.1"
                "L4 15.5c-.8-1 .6-2.6 1.8-1.7L8 15.5'/>") },
        { QStringLiteral("lock.shield"),
            QStringLiteral(
                "<g fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round'>"
                "<path d='M12 2.8l7.5 2.8v5.8c0 4.6-3.1 8.3-7.5 9.8-4.4-1.5-7.5-5.2-7.5-9.8V5.6z'/>"
                "<rect x='9' y='11' width='6' height='5' rx='1'/><path d='M10.2 11V9.6a1.8 1.8 0 0 1 3.6 "
                "0V11'/>"
                "</g>") },
        { QStringLiteral("mic.slash.fill"),
            QStringLiteral("<rect x='9' y='2.5' width='6' height='11' rx='3' fill='INK'/>"
                           "<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<path d='M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M9 21h6'/>"
                           "<path stroke-width='2' d='M4 3.5l16 17'/></g>") },
        { QStringLiteral("globe"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8'>"
                           "<circle cx='12' cy='12' r='9'/><ellipse cx='12' cy='12' rx='4' ry='9'/>"
                           "<path d='M3 12h18M4.6 7.5h14.8M4.6 16.5h14.8'/></g>") },
        { QStringLiteral("waveform.slash"),
            QStringLiteral("<g stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<path d='M3 11v2M6.5 8v8M10 4v16M13.5 7v10M17 9.5v5M20.5 11v2'/>"
                           "<path stroke-width='2' d='M3.5 3.5l17 17'/></g>") },
        { QStringLiteral("info.circle.fill"),
            QStringLiteral("<circle cx='12' cy='12' r='10' fill='INK'/>"
                           "<path stroke='#FFFFFF' stroke-width='2' stroke-linecap='round' d='M12 11v6'/>"
                           "<circle cx='12' cy='7.4' r='1.3' fill='#FFFFFF'/>") },
        { QStringLiteral("exclamationmark.triangle.fill"),
            QStringLiteral(
                "<path fill='INK' d='M10.3 3.6a2 2 0 0 1 3.4 0l8 13.9a2 2 0 0 1-1.7 3H4a2 2 0 0 1-1.7-3z'/>"
                "<path stroke='#FFFFFF' stroke-width='2' stroke-linecap='round' d='M12 9v5'/>"
                "<circle cx='12' cy='17.2' r='1.2' fill='#FFFFFF'/>") },
        // The Markdown editor's formatting controls.
        { QStringLiteral("checkmark.square"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                           "stroke-linejoin='round'><rect x='4' y='4' width='16' height='16' rx='3.5'/>"
                           "<path d='M8.2 12.2l2.6 2.6 5-5.6'/></g>") },
        { QStringLiteral("checkmark.square.fill"),
            QStringLiteral("<rect x='3.5' y='3.5' width='17' height='17' rx='4' fill='INK'/>"
                           "<path fill='none' stroke='#ffffff' stroke-width='2' stroke-linecap='round' "
                           "stroke-linejoin='round' d='M8 12.2l2.8 2.8 5.2-5.8'/>") },
        { QStringLiteral("square"),
            QStringLiteral("<rect x='4' y='4' width='16' height='16' rx='3.5' fill='none' stroke='INK' "
                           "stroke-width='1.6'/>") },
        { QStringLiteral("xmark.circle.fill"),
            QStringLiteral("<circle cx='12' cy='12' r='9.5' fill='INK'/><g stroke='#ffffff' stroke-width='2' "
                           "stroke-linecap='round'><path d='M8.8 8.8l6.4 6.4M15.2 8.8l-6.4 6.4'/></g>") },
        { QStringLiteral("tray"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.6' stroke-linejoin='round'>"
                           "<path d='M3.5 13.5L6 5h12l2.5 8.5V19H3.5z'/><path d='M3.5 13.5h5a3.5 3.5 0 0 0 7 0h5'/></g>") },
        { QStringLiteral("tray.2"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.6' stroke-linejoin='round'>"
                           "<path d='M4 10l2-5h12l2 5v3H4z'/><path d='M4 13v6h16v-6'/>"
                           "<path d='M4 16h5a3 3 0 0 0 6 0h5'/></g>") },
        { QStringLiteral("calendar"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<rect x='3.5' y='5' width='17' height='15' rx='2.5'/><path d='M3.5 10h17M8 3v4M16 3v4'/></g>") },
        { QStringLiteral("sparkles"),
            QStringLiteral("<g fill='INK'><path d='M10 3l1.8 5.2L17 10l-5.2 1.8L10 17l-1.8-5.2L3 10l5.2-1.8z'/>"
                           "<path d='M18 14l.9 2.1L21 17l-2.1.9L18 20l-.9-2.1L15 17l2.1-.9z'/></g>") },
        { QStringLiteral("person"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<circle cx='12' cy='8' r='3.8'/><path d='M4.5 20a7.5 7.5 0 0 1 15 0'/></g>") },
        { QStringLiteral("person.2"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.7' stroke-linecap='round'>"
                           "<circle cx='9' cy='8.5' r='3.3'/><path d='M2.5 19.5a6.5 6.5 0 0 1 13 0'/>"
                           "<path d='M15.5 5.5a3.2 3.2 0 0 1 0 6.2M18 14a6.5 6.5 0 0 1 3.5 5.5'/></g>") },
        { QStringLiteral("externaldrive.badge.exclamationmark"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.7' stroke-linejoin='round'>"
                           "<rect x='2.5' y='11' width='14' height='7' rx='2'/><path d='M4 11l2-5h7l2 5'/></g>"
                           "<path stroke='INK' stroke-width='1.8' stroke-linecap='round' d='M20.5 4.5v8'/>"
                           "<circle cx='20.5' cy='16.5' r='1.2' fill='INK'/>") },
        { QStringLiteral("list.bullet"),
            QStringLiteral("<g fill='INK'><circle cx='5' cy='6.5' r='1.5'/><circle cx='5' cy='12' r='1.5'/>"
                           "<circle cx='5' cy='17.5' r='1.5'/></g><g stroke='INK' stroke-width='1.8' "
                           "stroke-linecap='round'><path d='M9.5 6.5H20M9.5 12H20M9.5 17.5H20'/></g>") },
        { QStringLiteral("list.number"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.5' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M4 5l1.5-1v5'/><path d='M3.8 14.2a1.5 1.5 0 0 1 "
                           "2.8.6c0 .9-2.8 2.2-2.8 3.2h2.9'/></g><g stroke='INK' stroke-width='1.8' "
                           "stroke-linecap='round'><path d='M10 6.5H20M10 12H20M10 17.5H20'/></g>") },
        { QStringLiteral("text.quote"),
            QStringLiteral("<g stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<path d='M5 5v14M9.5 7H20M9.5 12H20M9.5 17H16'/></g>") },
        { QStringLiteral("strikethrough"),
            QStringLiteral(
                "<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                "<path d='M16.5 7.2C15.7 5.8 14.1 5 12 5c-2.6 0-4.4 1.4-4.4 3.3 0 1.4 1 2.4 3 3'/>"
                "<path d='M7.4 16.6C8.2 18.1 9.9 19 12.2 19c2.7 0 4.5-1.4 4.5-3.4 0-.8-.3-1.5-.9-2'/>"
                "<path d='M4 12h16'/></g>") },
        { QStringLiteral("chevron.left.forwardslash.chevron.right"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M7.5 7.5L3 12l4.5 4.5M16.5 7.5L21 12l-4.5 4.5'/>"
                           "<path d='M13.5 5.5l-3 13'/></g>") },
        { QStringLiteral("link"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<path d='M10.2 13.8a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1.3 1.3'/>"
                           "<path d='M13.8 10.2a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1.3-1.3'/></g>") },
        { QStringLiteral("textformat"),
            QStringLiteral(
                "<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                "stroke-linejoin='round'><path d='M3 18L7.5 6 12 18M4.7 14h5.6'/>"
                "<path d='M14.5 10.5a2.8 2.8 0 0 1 5 1.3V18m0-3.2c-.5-1-1.6-1.4-2.8-1.4-1.4 0-2.5.8-2.5 "
                "2.3s1 2.3 2.4 2.3c1.4 0 2.4-.9 2.9-2'/></g>") },
        { QStringLiteral("chevron.up.chevron.down"),
            QStringLiteral("<path fill='none' stroke='INK' stroke-width='2.2' stroke-linecap='round' "
                           "stroke-linejoin='round' d='M8 9.5l4-4 4 4M8 14.5l4 4 4-4'/>") },
        { QStringLiteral("pencil"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.9' stroke-linejoin='round'>"
                           "<path d='M5 19l1-4L16 5l3 3L9 18z'/><path d='M14 7l3 3'/></g>") },
        { QStringLiteral("doc.badge.plus"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round' "
                           "stroke-linecap='round'><path d='M13 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h5'/>"
                           "<path d='M13 3l5 5v4M13 3v5h5'/><path d='M18 15v6M15 18h6'/></g>") },
        { QStringLiteral("folder"),
            QStringLiteral("<path fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round' "
                           "d='M3.5 7V18a1.5 1.5 0 0 0 1.5 1.5h14a1.5 1.5 0 0 0 1.5-1.5V9a1.5 1.5 0 0 0-1.5-1.5"
                           "h-7.5L10 5.5H5A1.5 1.5 0 0 0 3.5 7z'/>") },
        { QStringLiteral("folder.badge.plus"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round' "
                           "stroke-linecap='round'><path d='M12 19.5H5A1.5 1.5 0 0 1 3.5 18V7A1.5 1.5 0 0 1 "
                           "5 5.5h5l2 2h7.5A1.5 1.5 0 0 1 21 9v3'/><path d='M18 14v6M15 17h6'/></g>") },
        { QStringLiteral("text.bubble"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round' "
                           "stroke-linecap='round'><path d='M4 5.5h16v10H10l-4 3.5v-3.5H4z'/>"
                           "<path d='M8 9h8M8 12h5'/></g>") },
        { QStringLiteral("chevron.left"),
            QStringLiteral("<path fill='none' stroke='INK' stroke-width='2.2' stroke-linecap='round' "
                           "stroke-linejoin='round' d='M14.5 6l-6 6 6 6'/>") },
        { QStringLiteral("chevron.up"),
            QStringLiteral("<path fill='none' stroke='INK' stroke-width='2.2' stroke-linecap='round' "
                           "stroke-linejoin='round' d='M6 14.5l6-6 6 6'/>") },
        { QStringLiteral("chevron.right"),
            QStringLiteral("<path fill='none' stroke='INK' stroke-width='2.2' stroke-linecap='round' "
                           "stroke-linejoin='round' d='M9.5 6l6 6-6 6'/>") },
        { QStringLiteral("sidebar.left"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round'>"
                           "<rect x='3' y='4.5' width='18' height='15' rx='2.5'/><path d='M9.5 4.5v15'/>"
                           "<path d='M5.5 8h2M5.5 11h2' stroke-linecap='round'/></g>") },
        { QStringLiteral("trash"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M4 6.5h16'/><path d='M9 6.5V4.5h6v2'/>"
                           "<path d='M6 6.5l1 13h10l1-13'/><path d='M10 10.5v5.5M14 10.5v5.5'/></g>") },
        { QStringLiteral("ellipsis"),
            QStringLiteral("<g fill='INK'><circle cx='5.5' cy='12' r='1.8'/><circle cx='12' cy='12' r='1.8'/>"
                           "<circle cx='18.5' cy='12' r='1.8'/></g>") },
        { QStringLiteral("arrow.left.arrow.right"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M4 8.5h15M15.5 5l3.5 3.5-3.5 3.5'/>"
                           "<path d='M20 15.5H5M8.5 12L5 15.5 8.5 19'/></g>") },
        { QStringLiteral("point.3.connected.trianglepath.dotted"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.6' stroke-linecap='round' "
                           "stroke-dasharray='0.1 3'><path d='M12 5.5L5.5 17.5M12 5.5l6.5 12M5.5 18.5h13'/></g>"
                           "<g fill='INK'><circle cx='12' cy='5' r='2.4'/><circle cx='5' cy='18.5' r='2.4'/>"
                           "<circle cx='19' cy='18.5' r='2.4'/></g>") },
        { QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<circle cx='5.5' cy='5.5' r='2.5'/><circle cx='18.5' cy='18.5' r='2.5'/>"
                           "<path d='M5.5 8c0 8 13 0 13 8'/></g>") },
        { QStringLiteral("point.topleft.down.curvedto.point.bottomright.up.fill"),
            QStringLiteral("<g stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<circle cx='5.5' cy='5.5' r='2.5' fill='INK'/><circle cx='18.5' cy='18.5' r='2.5' "
                           "fill='INK'/><path fill='none' d='M5.5 8c0 8 13 0 13 8'/></g>") },
        { QStringLiteral("chevron.down"),
            QStringLiteral("<path fill='none' stroke='INK' stroke-width='2.2' stroke-linecap='round' "
                           "stroke-linejoin='round' d='M6 9.5l6 6 6-6'/>") },
        { QStringLiteral("checkmark"),
            QStringLiteral("<path fill='none' stroke='INK' stroke-width='2.2' stroke-linecap='round' "
                           "stroke-linejoin='round' d='M5 12.5l4.5 4.5L19 7'/>") },
        { QStringLiteral("arrow.uturn.backward"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M8.5 5L4 9.5 8.5 14'/>"
                           "<path d='M4 9.5h10a5.5 5.5 0 0 1 0 11H10'/></g>") },
        { QStringLiteral("rectangle"),
            QStringLiteral("<rect x='3' y='5' width='18' height='14' rx='2.5' fill='none' stroke='INK' "
                           "stroke-width='1.8' stroke-linejoin='round'/>") },
        { QStringLiteral("doc.on.doc"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.7' stroke-linejoin='round'>"
                           "<rect x='8' y='7' width='11' height='14' rx='2'/>"
                           "<path d='M5 16.5V5a2 2 0 0 1 2-2h8.5'/></g>") },
        { QStringLiteral("doc"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.7' stroke-linejoin='round'>"
                           "<path d='M7 2.5h6.5L19 8v11.5a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2v-15a2 2 0 0 1 2-2z'/>"
                           "<path d='M13.5 2.5V8H19'/></g>") },
        { QStringLiteral("rectangle.split.2x1"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round'>"
                           "<rect x='3' y='5' width='18' height='14' rx='2.5'/><path d='M12 5v14'/></g>") },
        { QStringLiteral("arrow.uturn.forward"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M15.5 5L20 9.5 15.5 14'/>"
                           "<path d='M20 9.5H10a5.5 5.5 0 0 0 0 11h4'/></g>") },
        { QStringLiteral("doc.fill"),
            QStringLiteral("<path fill='INK' d='M7 2.5h6.5L19 8v11.5a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2v-15a2 2 0 0 1 2-2z'/>"
                           "<path fill='#ffffff' fill-opacity='0.55' d='M13.5 2.5V8H19z'/>") },
        { QStringLiteral("checkmark.circle.fill"),
            QStringLiteral("<circle cx='12' cy='12' r='10' fill='INK'/>"
                           "<path fill='none' stroke='#ffffff' stroke-width='2.2' stroke-linecap='round' "
                           "stroke-linejoin='round' d='M7.5 12.5l3 3 6-6.5'/>") },
        { QStringLiteral("icloud"),
            QStringLiteral("<path fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round' "
                           "d='M7 18.5h10.5a4 4 0 0 0 .6-7.95A5.5 5.5 0 0 0 7.6 9.1 4.7 4.7 0 0 0 7 18.5z'/>") },
        { QStringLiteral("waveform.circle.fill"),
            QStringLiteral("<circle cx='12' cy='12' r='10.5' fill='INK'/>"
                           "<g stroke='#ffffff' stroke-width='1.8' stroke-linecap='round'>"
                           "<path d='M7 10.5v3M9.5 8.5v7M12 6.5v11M14.5 9v6M17 10.5v3'/></g>") },
        { QStringLiteral("play.fill"),
            QStringLiteral("<path fill='INK' d='M7 4.5v15a1 1 0 0 0 1.5 .85l12-7.5a1 1 0 0 0 0-1.7l-12-7.5A1 1 0 0 0 7 4.5z'/>") },
        { QStringLiteral("pause.fill"),
            QStringLiteral("<g fill='INK'><rect x='6' y='4.5' width='4.2' height='15' rx='1.2'/>"
                           "<rect x='13.8' y='4.5' width='4.2' height='15' rx='1.2'/></g>") },
        { QStringLiteral("exclamationmark.circle"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<circle cx='12' cy='12' r='9'/><path d='M12 7.5v5.5'/></g>"
                           "<circle cx='12' cy='16.3' r='1.2' fill='INK'/>") },
        { QStringLiteral("xmark.circle"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round'>"
                           "<circle cx='12' cy='12' r='9'/><path d='M9 9l6 6M15 9l-6 6'/></g>") },
        { QStringLiteral("sparkles"),
            QStringLiteral("<g fill='INK'><path d='M10 3.5l1.6 4.9 4.9 1.6-4.9 1.6L10 16.5l-1.6-4.9L3.5 10"
                           "l4.9-1.6z'/><path d='M17.5 13.5l.9 2.6 2.6.9-2.6.9-.9 2.6-.9-2.6-2.6-.9 2.6-.9z'/>"
                           "<path d='M17.5 2.5l.6 1.7 1.7.6-1.7.6-.6 1.7-.6-1.7-1.7-.6 1.7-.6z'/></g>") },
        { QStringLiteral("xmark.circle.fill"),
            QStringLiteral("<circle cx='12' cy='12' r='9.5' fill='INK'/>"
                           "<g stroke='#ffffff' stroke-width='2' stroke-linecap='round'>"
                           "<path d='M8.5 8.5l7 7M15.5 8.5l-7 7'/></g>") },
        { QStringLiteral("doc.text"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.7' stroke-linejoin='round' "
                           "stroke-linecap='round'><path d='M7 3h6.5L18 7.5V19a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z'/>"
                           "<path d='M13.5 3v4.5H18'/><path d='M8.5 12h7M8.5 15.5h7'/></g>") },
        { QStringLiteral("tag"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linejoin='round'>"
                           "<path d='M3.5 4.5v6.2l9.3 9.3a1.5 1.5 0 0 0 2.1 0l5.1-5.1a1.5 1.5 0 0 0 0-2.1L10.7 3.5H4.5a1 1 0 0 0-1 1z'/></g>"
                           "<circle cx='7.8' cy='7.8' r='1.5' fill='INK'/>") },
        { QStringLiteral("sparkles.rectangle.stack"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.7' stroke-linejoin='round' "
                           "stroke-linecap='round'><rect x='3.5' y='8' width='17' height='12.5' rx='2.5'/>"
                           "<path d='M6.5 5h11M8.5 2.5h7'/></g>"
                           "<path fill='INK' d='M12 10.5l1.1 2.6 2.6 1.1-2.6 1.1L12 18l-1.1-2.7-2.6-1.1 2.6-1.1z'/>") },
        { QStringLiteral("arrow.triangle.branch"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.8' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M7 21V13c0-3 2-5 5-5h6'/><path d='M7 13V3'/>"
                           "<path d='M15 5l3 3-3 3'/><path d='M4.5 5.5L7 3l2.5 2.5'/></g>") },
        { QStringLiteral("line.3.horizontal.decrease"),
            QStringLiteral("<g stroke='INK' stroke-width='2' stroke-linecap='round'>"
                           "<path d='M4 7h16M7 12h10M10 17h4'/></g>") },
        { QStringLiteral("arrow.up.left.and.arrow.down.right"),
            QStringLiteral("<g fill='none' stroke='INK' stroke-width='1.9' stroke-linecap='round' "
                           "stroke-linejoin='round'><path d='M4.5 4.5l6 6M4.5 10V4.5H10'/>"
                           "<path d='M19.5 19.5l-6-6M19.5 14v5.5H14'/></g>") },
        { QStringLiteral("minus"),
            QStringLiteral("<g stroke='INK' stroke-width='2' stroke-linecap='round'><path d='M4.5 12h15'/></g>") },
    };
    // The reference outlives the call because the hash is static. This also lets svg() compare
    // iterators that it takes from two separate calls.
    return symbols;
}

// Draws a symbol afresh, without looking at the cache that pixmap() keeps around it. The result
// measures `size` logical units on each side whatever the pixel ratio; a higher ratio only puts
// more pixels into the same area. A null pixmap comes back both for an unknown name and for a
// drawing that the reader could not turn into an image, so a caller cannot tell the two apart from
// the result alone.
QPixmap render(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    // The text already carries the colour and its opacity, so the image needs no tinting after it
    // is read. For an unknown name this ends after one hash lookup, before a buffer or reader is
    // set up.
    const std::optional<QByteArray> drawing = VLSymbols::svg(name, color);
    if (!drawing)
        return {};
    // QBuffer wants a pointer to a byte array it may change, which the const optional cannot give,
    // hence this second array; the copy shares its bytes and costs little. The buffer does not own
    // the array, so `data` has to be declared before the buffer and live longer than it does, and
    // the buffer in turn longer than the reader.
    QByteArray data = *drawing;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The format is named instead of being left to detection from the content. Reading relies on
    // Qt's SVG image plugin being present at run time; without it read() yields a null image, and
    // the symbol comes out as a null pixmap rather than as an error.
    QImageReader reader(&buffer, "svg");
    // The side in device pixels, rounded to a whole number: size 14 at ratio 1.5 gives 21, and
    // size 15 at ratio 1.25 gives 18.75, which becomes 19.
    const int pixels = qRound(size * devicePixelRatio);
    // Set before read(), so that the vector drawing is rasterised at this resolution. Without it
    // the image would take the 24 by 24 size of the root element, and stretching that afterwards
    // would blur the strokes. The drawing box is square, so one number for both sides keeps the
    // proportions.
    reader.setScaledSize(QSize(pixels, pixels));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Without the ratio a painter would take every pixel for one logical unit and show a 21-pixel
    // image 21 units wide where 14 were asked for. It is set before the conversion because the
    // pixmap takes its ratio over from the image.
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}

} // namespace

// An exact, case-sensitive match against the table. True means that svg() returns text for this
// name; pixmap() can still come back null if the drawing cannot be rendered, for instance without
// the SVG plugin.
bool VLSymbols::contains(const QString& name)
{
    return table().contains(name);
}

// Builds a complete, standalone SVG document for a symbol. The colour's red, green and blue go
// into the fragment and its alpha goes onto the root element, so the two parts together give the
// requested colour. Nothing is cached here: each call builds the text again. An unknown name gives
// no value, which is different from an empty document.
std::optional<QByteArray> VLSymbols::svg(const QString& name, const QColor& color)
{
    // One search gives both the answer and the place of the fragment, where a call of contains()
    // followed by a read would search twice.
    const auto found = table().constFind(name);
    if (found == table().constEnd())
        return std::nullopt;
    // The copy shares its characters with the table until it is changed. The replacement below
    // detaches it, so the table's own fragment keeps the placeholder for the next colour.
    QString body = *found;
    // HexRgb leaves the alpha out: a half-transparent red becomes #ff0000 here, and its
    // transparency is added separately below. Every occurrence is replaced, so a drawing that both
    // strokes and fills, such as the palette with its dots, gets the one colour throughout.
    body.replace(QStringLiteral("INK"), color.name(QColor::HexRgb));
    // An alpha of 0.5 gives the attribute opacity='0.5', with a leading space to part it from the
    // attribute before it; an opaque colour adds nothing. As it sits on the root element it also
    // fades the marks in fixed white, which the colour replacement does not touch. The plain %1
    // marker writes the number with a decimal point in every locale, as SVG requires; a decimal
    // comma would not be a valid value.
    const QString opacity
        = color.alphaF() < 1.0 ? QStringLiteral(" opacity='%1'").arg(color.alphaF()) : QString();
    // The two-argument arg() fills both markers in one pass, so nothing inside the inserted
    // fragment is taken for a marker. The viewBox sets the grid on which the fragments are drawn;
    // the equal width and height only give the document a natural size, which a renderer may
    // override, as render() does. A standalone document needs the namespace to be recognised as
    // SVG.
    return QStringLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' width='24' height='24'%1>%2</svg>")
        .arg(opacity, body)
        .toUtf8();
}

// Answers from the cache if it can; otherwise it draws, makes room, arranges the cleanup and
// stores the result, in that order. A null pixmap means an unknown name or a failed drawing, and
// is not kept. The pixel ratio should be that of the screen or widget the pixmap is meant for,
// since the same symbol at another ratio is a separate entry.
QPixmap VLSymbols::pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    // Rendering an SVG costs far more than a lookup, and views ask for the
    // same few symbols over and over (every card of a list its own menu
    // symbol). The pixmaps are kept by name, colour, size and pixel ratio;
    // the colour is the resolved one, so a change of appearance asks for
    // other entries and none goes stale. A pixmap shares its data with the
    // kept one until the caller paints on it.
    struct Key {
        QString name;
        // Sixteen bits per channel with alpha, so colours that differ only in transparency get
        // entries of their own. QColor's own comparison also looks at the colour model: pure red
        // given as HSV is unequal to the same red given as RGB, while here both find one entry.
        QRgba64 color;
        // Size and ratio are separate fields because their product is not enough: size 20 at ratio
        // 1 and size 10 at ratio 2 both have 20 pixels a side, yet one draws 20 units wide and the
        // other 10.
        int size;
        qreal devicePixelRatio;
        // Compares all four fields, the ratio exactly. A field added to the struct is compared
        // without further work. That is what keeps a lookup from returning the wrong pixmap; the
        // hash only narrows the search.
        bool operator==(const Key&) const = default;
    };
    // The standard library has no hash for a local struct, so the map is given this one. Equal
    // keys must hash alike, so it may use only fields that the comparison uses too. A field
    // missing here would cost extra collisions but no wrong answers.
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            // Mixes the four fields from a fixed seed of 0, with the colour as its packed 64-bit
            // value. The order of the arguments counts, so size and ratio do not simply cancel out
            // or swap.
            return qHashMulti(0, key.name, quint64(key.color), key.size, key.devicePixelRatio);
        }
    };
    // Names come from the code and colours from the palettes, so the set
    // stays small; the bound only guards against colours made from data.
    constexpr std::size_t kMostKept = 256;
    // Static, so that entries last from one call to the next and serve all callers. Being local,
    // it can be reached only from this function and from the cleanup routine registered below.
    static std::unordered_map<Key, QPixmap, KeyHash> kept;
    // Pixmaps go with the application object that made them.
    static bool clearsWithApplication = false;
    // Cheap enough to build even for a hit: the name shares its text with the caller's string, and
    // the other fields are plain numbers.
    Key key { name, color.rgba64(), size, devicePixelRatio };
    // The copy returned holds its own reference to the pixels, so emptying the map later does not
    // take them from a caller that still uses them. A hit returns before the size check further
    // down, so a full map is never emptied by a request it can answer.
    if (const auto found = kept.find(key); found != kept.end())
        return found->second;
    QPixmap drawn = render(name, color, size, devicePixelRatio);
    // A failed drawing leaves before the map is touched, so a misspelt name neither takes up an
    // entry nor empties a full map. It is tried again on the next request.
    if (drawn.isNull())
        return drawn;
    // Everything is dropped at once because no order of use is recorded from which to pick an
    // older entry. With 256 entries held, the next new drawing empties the map and is stored
    // alone, so the count goes from 256 to 0 to 1, and the other symbols are drawn again as they
    // are asked for.
    if (kept.size() >= kMostKept)
        kept.clear();
    // Reached only when there is a pixmap to store. The flag keeps later misses from registering
    // the same routine over and over.
    if (!clearsWithApplication) {
        clearsWithApplication = true;
        // Post routines run while the application object is being destroyed. Left to itself, the
        // static map would hold its pixmaps until after main() returns, when the GUI support they
        // depend on is gone. The lambda captures nothing, as the call takes a plain function
        // pointer; it can still name the map and the flag because both are static.
        qAddPostRoutine([] {
            kept.clear();
            // A process may create another application object after this one, as test programs do.
            // With the flag down again, the next stored pixmap registers the routine for that
            // object too.
            clearsWithApplication = false;
        });
    }
    // Always inserts, since the lookup above found no equal key and nothing in between adds one.
    // The key is moved because it is not needed again, while the pixmap is copied, so the map and
    // the caller share one set of pixels.
    kept.emplace(std::move(key), drawn);
    return drawn;
}

} // namespace velmora
