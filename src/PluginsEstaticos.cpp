// A static Qt 5 links a plugin into a program only when the program names it;
// Qt 6 does this by itself. Without the platform plugin the program stops
// with "no Qt platform plugin could be initialized", and without the image
// readers the window's pictures stay blank.
#include <QtPlugin>

Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
Q_IMPORT_PLUGIN(QWindowsVistaStylePlugin)
Q_IMPORT_PLUGIN(QGifPlugin)
Q_IMPORT_PLUGIN(QJpegPlugin)
