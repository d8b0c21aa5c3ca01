#pragma once

#include <QByteArray>
#include <QString>

// Every write below goes to a temporary file in the target's folder that is renamed over the target
// (AtomicFile), so a failure leaves the old file as it was.

// Writes the text as UTF-8 (up to its first zero character); errorText receives why it failed.
bool writeFile(const QString &path, const QString &text, QString *errorText = nullptr);
// 1 when the files differ (or either is missing or not a regular file), 0 when they are equal.
int filesDiffer(const QString &path1, const QString &path2);
// Copies into a temporary file beside the target and renames it over the target.
bool copyFile(const QString &source, const QString &target);
// The file's first line; when that is empty, the rest of the file.
bool readFile(const QString &path, QString &text);

// MD5 digest in hexadecimal of the file; empty for a missing or empty file.
QByteArray fileMd5(const QString &path);
