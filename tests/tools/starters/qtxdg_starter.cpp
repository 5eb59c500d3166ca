/* SPDX-License-Identifier: MIT */
/*
 * lxqt-session's autostart, over libqtxdg's XdgAutoStart, for the tests to
 * hold bolvi's reading of LXQt against:
 *
 *   qtxdg_starter DIR...   one line per *.desktop file of the DIRs (names
 *                          in any case, as libqtxdg lists them): "start",
 *                          or "skip:" and why
 *
 * XdgAutoStart::desktopFileList gives the files lxqt-session starts: the
 * first of each name, loaded, Hidden not true, suitable for
 * XDG_CURRENT_DESKTOP (OnlyShowIn, NotShowIn, TryExec). lxqt-session then
 * starts an Application's command, whose program must be there to run, or
 * opens a Link's URL.
 */
#include <XdgAutoStart>
#include <XdgDesktopFile>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <cstdio>

namespace {

bool program_there(const QString &program)
{
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo fi(program);
        return fi.isFile() && fi.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

const char *verdict(const XdgDesktopFile &f)
{
    switch (f.type()) {
    case XdgDesktopFile::ApplicationType: {
        const QStringList args = f.expandExecString();
        return !args.isEmpty() && program_there(args.first()) ? "start" : "skip:program";
    }
    case XdgDesktopFile::LinkType:
        return f.url().isEmpty() ? "skip:url" : "start";
    default:
        return "skip:type";
    }
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList dirs;
    for (int i = 1; i < argc; i++)
        dirs << QString::fromLocal8Bit(argv[i]);
    QHash<QString, const char *> starts;
    const XdgDesktopFileList list = XdgAutoStart::desktopFileList(dirs, true);
    for (const XdgDesktopFile &f : list)
        starts.insert(f.fileName(), verdict(f));
    for (const QString &d : dirs) {
        const QDir dir(d);
        for (const QFileInfo &fi : dir.entryInfoList(QStringList(QStringLiteral("*.desktop")), QDir::Files)) {
            const QString path = fi.absoluteFilePath();
            std::printf("%s\t%s\n", path.toLocal8Bit().constData(), starts.value(path, "skip:list"));
        }
    }
    return 0;
}
