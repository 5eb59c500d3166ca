/* SPDX-License-Identifier: MIT */
/*
 * Plasma's classic start (plasma_session's AutoStart), over KConfig and
 * KService, for the tests to hold bolvi's reading of Plasma against:
 *
 *   kde_starter   one line per autostart file Plasma finds (every
 *                 autostart directory of QStandardPaths' configuration
 *                 locations: $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS), by
 *                 path: "start", or "skip:" and why
 *
 * The first file of each name counts, whatever it holds. KAutostart (the
 * original of Plasma's PlasmaAutostart) says whether it starts under
 * "KDE" with every check (the [Desktop Entry] group, Hidden, OnlyShowIn
 * and NotShowIn, TryExec, X-KDE-autostart-condition); then it is
 * launched as a KService, which must be valid (Type, Exec), and whose
 * program must be there to run.
 */
#include <KAutostart>
#include <KService>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <cstdio>

namespace {

bool program_there(const QString &exec)
{
    const QStringList args = QProcess::splitCommand(exec);
    if (args.isEmpty())
        return false;
    const QString program = args.first();
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo fi(program);
        return fi.isFile() && fi.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QSet<QString> seen;
    const QStringList dirs = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation,
                                                       QStringLiteral("autostart"), QStandardPaths::LocateDirectory);
    for (const QString &d : dirs) {
        const QDir dir(d);
        for (const QString &name : dir.entryList(QStringList(QStringLiteral("*.desktop")))) {
            const QString path = dir.absoluteFilePath(name);
            const char *verdict = "start";
            if (seen.contains(name)) {
                verdict = "skip:masked";
            } else {
                seen.insert(name);
                /* KAutostart's constructor is deprecated in KF5 for the
                 * settings dialogs' use; its reading is still Plasma's. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                KAutostart autostart(path);
#pragma GCC diagnostic pop
                KService service(path);
                if (!autostart.autostarts(QStringLiteral("KDE"), KAutostart::CheckAll))
                    verdict = "skip:autostarts";
                else if (!service.isValid())
                    verdict = "skip:service";
                else if (!program_there(service.exec()))
                    verdict = "skip:program";
            }
            std::printf("%s\t%s\n", path.toLocal8Bit().constData(), verdict);
        }
    }
    return 0;
}
