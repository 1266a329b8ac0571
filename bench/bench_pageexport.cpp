// What Export to HTML costs the program in memory beside the page it saves:
// a page of some megabytes made by the page process, then saved as the sheet
// window saves it (WritePageFile) and, as the yardstick, whole in memory
// (the portrait embedded in a copy of the text, that copy converted whole
// into the sheet's encoding, then written). Each measure runs in a process of its own, whose peak is
// counted from just before the save; the figures are medians of a few runs.
// Run: bench_pageexport [megabytes...] (default 16 50).

#include "model/sheet/PageFile.h"
#include "model/sheet/SheetRender.h"
#include "model/text/Text.h"
#include "model/xml/TextEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int Runs = 3;

// The kilobytes of `field` ("VmRSS:") of this process.
long ownKilobytes(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return 0;
}

// Counts the peak from here on.
void resetPeak() {
    QFile marks(QStringLiteral("/proc/self/clear_refs"));
    if (marks.open(QIODevice::WriteOnly))
        marks.write("5");
}

// A page of about `megabytes` of UTF-8 text in `encoding`, with the
// portrait in it once.
QString sheetOf(int megabytes, const QString &encoding) {
    // "Caf\u00e9 \u65e5\u672c " is 8 characters in 13 bytes; the library pads
    // no further than 100,000 characters at a time.
    const qint64 characters = qint64(megabytes) * 1'000'000 * 8 / 13;
    const qint64 pieces = (characters + 99'999) / 100'000;
    return QStringLiteral(
               "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
               "xmlns:str=\"http://exslt.org/strings\"><xsl:output method=\"html\" encoding=\"%1\"/>"
               "<xsl:template match=\"/\"><html><head><title>big</title></head><body>"
               "<img src=\"portrait.png\"/><xsl:for-each select=\"str:tokenize(str:padding(%2, 'a'), '')\">"
               "<p><xsl:value-of select=\"str:padding(%3, 'Caf\u00e9 \u65e5\u672c ')\"/></p></xsl:for-each>"
               "</body></html></xsl:template></xsl:stylesheet>")
        .arg(encoding)
        .arg(pieces)
        .arg(characters / pieces);
}

// One measure: prints "page-bytes file-bytes before-kB peak-kB".
int measure(int megabytes, const QString &encoding, bool whole, const QString &path) {
    SetSheetWorkerProgram(QStringLiteral(QM_SHEET_WORKER));
    const SheetPage page =
        MakeSheetPage({sheetOf(megabytes, encoding), XmlDocument::parse(QStringLiteral("<character/>"))});
    if (page.error || page.trouble != SheetTrouble::None || page.text.isEmpty()) {
        std::printf("no page: %s\n", page.error ? qPrintable(page.error->message) : "trouble");
        return 1;
    }
    QImage portrait(300, 400, QImage::Format_RGB32);
    portrait.fill(Qt::darkGreen);
    EndKeptSheetWorkers();
    resetPeak();
    const long before = ownKilobytes("VmRSS:");
    // The yardstick is the page in its sheet's encoding, as it was saved
    // before: the file in pieces may be in UTF-8 instead (see WritePageFile).
    const bool saved =
        whole ? WriteBytesWhole(path, TextInEncoding(EmbedPortrait(page.text, portrait), page.encoding))
              : WritePageFile(path, page, portrait);
    const long peak = ownKilobytes("VmHWM:");
    if (!saved) {
        std::printf("not saved\n");
        return 1;
    }
    std::printf("%lld %lld %ld %ld\n", static_cast<long long>(page.size),
                static_cast<long long>(QFileInfo(path).size()), before, peak);
    return 0;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == QLatin1String("measure"))
        return measure(args[2].toInt(), args[3], args[4] == QLatin1String("whole"), args[5]);
    QList<int> sizes;
    for (const QString &arg : args.mid(1))
        sizes.append(arg.toInt());
    if (sizes.isEmpty())
        sizes = {16, 50};
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("page.html"));
    std::printf("page MB  encoding  file MB | in pieces: peak MB  added MB | whole (yardstick): "
                "peak MB  added MB\n");
    for (const int megabytes : sizes)
        for (const QString &encoding :
             {QStringLiteral("UTF-8"), QStringLiteral("UTF-32"), QStringLiteral("UTF-16")}) {
            double pageMb = 0, fileMb = 0;
            QList<double> peak[2], added[2];
            // In turns, so that a change in the machine's load falls on both.
            for (int run = 0; run < Runs; ++run)
                for (int way = 0; way < 2; ++way) {
                    QProcess child;
                    child.start(args[0], {QStringLiteral("measure"), QString::number(megabytes), encoding,
                                          way ? QStringLiteral("whole") : QStringLiteral("pieces"), path});
                    child.waitForFinished(-1);
                    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
                    if (child.exitCode() != 0 || figures.size() != 4) {
                        std::printf("failed: %s\n", figures.join(' ').constData());
                        return 1;
                    }
                    pageMb = figures[0].toDouble() / 1e6;
                    if (way == 0)
                        fileMb = figures[1].toDouble() / 1e6;
                    peak[way].append(figures[3].toDouble() / 1024);
                    added[way].append((figures[3].toDouble() - figures[2].toDouble()) / 1024);
                }
            std::printf("%7.1f  %8s  %7.1f | %18.0f  %8.0f | %26.0f  %8.0f\n", pageMb, qPrintable(encoding),
                        fileMb, median(peak[0]), median(added[0]), median(peak[1]), median(added[1]));
        }
    return 0;
}
