// Texts crossing between the conversion code and Qt. The conversion code holds
// paths, and the messages that quote them, as its file layer takes them: UTF-8
// on Windows, where the file layer speaks UTF-16 to the system, and the file
// system's bytes elsewhere, where QFile's file name encoding converts both
// ways, so that any name the file system gives comes back to it unchanged.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <string>

#ifdef Q_OS_WIN
inline QString ToQString(const std::string& text) { return QString::fromStdString(text); }

// Qt's dialogs, drops and arguments name files with '/' on every system; the
// conversion code, and the lines and messages that quote its paths, use the
// system's '\'.
inline std::string ToLocalText(const QString& text) { return QDir::toNativeSeparators(text).toStdString(); }
#else
inline QString ToQString(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }

inline std::string ToLocalText(const QString& text) { return QFile::encodeName(text).toStdString(); }
#endif
