// Texts crossing between the conversion code and Qt. The conversion code holds
// paths, and the messages that quote them, as the file system's bytes; Qt
// holds Unicode. QFile's file name encoding converts both ways, so that any
// name the file system gives comes back to it unchanged.
#pragma once

#include <QFile>
#include <QString>

#include <string>

inline QString ToQString(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }

inline std::string ToLocalText(const QString& text) { return QFile::encodeName(text).toStdString(); }
