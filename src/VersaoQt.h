// The few calls that Qt 5.15 and Qt 6 spell differently, each given one form
// here for the rest of the code. The Windows program is built on Qt 5.15,
// because Qt 6 does not start on Windows 7.
#pragma once

#include <QFontDatabase>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>

// The font families the system has, the application's own among them.
inline QStringList familiasDeFontes()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::families();
#else
    // Qt 5 asks an instance; Qt 6 made the call static and deprecates the instance.
    return QFontDatabase().families();
#endif
}

// The folder of Qt's own translations.
inline QString pastaTraducoesQt()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    // Qt 5 has only location(), which Qt 6 deprecates for path().
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}
