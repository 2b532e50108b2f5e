#include "whole_file.h"

#include <QFileInfo>
#include <QSaveFile>

#include "ui_p.h"

namespace ui {

using namespace detail;

int SaveWholeFile(const char* path, const char* data, std::size_t size) {
    if (!path || !*path || (!data && size > 0)) return Fail(kErrArgument, QStringLiteral("no file name or no data"));
    if (const char* refusal = ReplaceRefusal(path)) return Fail(kErrFile, QString::fromLatin1(refusal));
    // QSaveFile writes beside the target and renames at commit; without the
    // direct-write fallback a folder we may not create files in fails rather
    // than leaving a half-written target.
    QSaveFile f(FromPath(path));
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly)) return Fail(kErrFile, f.errorString());
    if (f.write(data, qint64(size)) != qint64(size)) {
        const QString reason = f.errorString();
        f.cancelWriting();
        return Fail(kErrFile, reason);
    }
    if (!f.commit()) return Fail(kErrFile, f.errorString());
    return kOk;
}

bool FileExists(const char* path) { return path && *path && QFileInfo(FromPath(path)).isFile(); }

std::string PathText(const char* path) {
    const QString p = FromPath(path);
    std::string out;
    out.reserve(std::size_t(p.size()));
    for (QChar c : p) {
        const char16_t u = c.unicode();
        const bool printable = (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u < 0x100);
        out.push_back(printable ? char(u) : '?');
    }
    return out;
}

}  // namespace ui
