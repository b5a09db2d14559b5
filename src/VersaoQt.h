// The few calls that Qt 5.15 and Qt 6 spell differently, each given one form
// here for the rest of the code. The Windows program is built on Qt 5.15,
// because Qt 6 does not start on Windows 7.
#pragma once

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QPixmap>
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

// The picture a label shows; null when it shows none.
inline QPixmap imagemDoRotulo(const QLabel *rotulo)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return rotulo->pixmap();
#else
    // Qt 5's pixmap() hands out a pointer, deprecated for the copy that Qt 6
    // returns.
    return rotulo->pixmap(Qt::ReturnByValue);
#endif
}

// Before the QApplication is made: on a screen at 125 % or 150 % the window
// grows by that very factor. Qt 6 always does so; Qt 5 scales only when asked,
// and then rounds 1.25 down to 1 and 1.5 up to 2 unless told to pass it through.
inline void escalaComATela()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
}
