// vantry-standin: the local stand-in for the Vantry server, as a process of its own.
#include "StandinServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

using namespace Qt::StringLiterals;

// Exits with 2 when the script cannot be read or parsed, and with 1 when the port or the
// certificate file fails. The script is in place before the server listens, and the address is
// printed only after everything else has succeeded.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"vantry-standin"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Serves the Vantry server's routes on https://127.0.0.1 with echoed or scripted replies and a test user."_s);
    parser.addHelpOption();
    // The default "0" lets the system pick the port; the address printed at the end tells which
    // one it was.
    const QCommandLineOption port(u"port"_s, u"The port (default: any free one)."_s, u"port"_s, u"0"_s);
    const QCommandLineOption script(u"script"_s, u"A JSON file of reply rules."_s, u"file"_s);
    const QCommandLineOption certificate(u"certificate-out"_s,
                                         u"Where to write this run's certificate (PEM), for VANTRY_STANDIN_CA."_s,
                                         u"file"_s);
    const QCommandLineOption googleClient(u"google-client-id"_s, u"The Google client id of the application."_s,
                                          u"id"_s);
    const QCommandLineOption brokerClient(u"broker-client-id"_s, u"The audience of the broker's tokens."_s, u"id"_s);
    const QCommandLineOption syncPage(u"sync-page-size"_s, u"Entries per page of the chat change list."_s, u"count"_s);
    const QCommandLineOption syncLimit(u"sync-chat-limit"_s, u"The most synced chats an account may keep."_s,
                                       u"count"_s);
    const QCommandLineOption keepIn(u"keep-in"_s,
                                    u"A folder where tokens issued stay valid across runs of the stand-in."_s,
                                    u"folder"_s);
    parser.addOptions({port, script, certificate, googleClient, brokerClient, syncPage, syncLimit, keepIn});
    // For --help or an unknown option this prints a message and ends the process itself.
    parser.process(app);

    QTextStream err(stderr);
    StandinServer::Options options;
    options.printRequests = true;
    // Only options present on the command line replace the defaults that Options brings. All of
    // them must be set before the server is constructed, since it receives them there.
    if (parser.isSet(googleClient))
        options.googleClientId = parser.value(googleClient);
    if (parser.isSet(brokerClient))
        options.brokerClientId = parser.value(brokerClient);
    if (parser.isSet(keepIn))
        options.keepIn = parser.value(keepIn);
    if (parser.isSet(syncPage))
        options.syncPageSize = parser.value(syncPage).toInt();
    if (parser.isSet(syncLimit))
        options.syncChatLimit = parser.value(syncLimit).toInt();
    StandinServer server(options);

    if (parser.isSet(script)) {
        QFile file(parser.value(script));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "vantry-standin: cannot read " << file.fileName() << Qt::endl;
            return 2;
        }
        QString problem;
        const QByteArray text = file.readAll();
        // The three parsers read the same text, each looking for its own part. A later one runs
        // only if the one before succeeded, so `problem` still holds the message of the first
        // failure when it is printed.
        auto rules = parseScript(text, &problem);
        auto connectors = rules ? parseConnectorScript(text, &problem) : std::nullopt;
        auto dev = connectors ? parseDevScript(text, &problem) : std::nullopt;
        if (!rules || !connectors || !dev) {
            err << "vantry-standin: " << file.fileName() << ": " << problem << Qt::endl;
            return 2;
        }
        // Handed over only once all three parts have parsed, so the server never runs with half a
        // script.
        server.setScript(std::move(*rules));
        server.setConnectorScript(std::move(*connectors));
        server.setDevScript(std::move(*dev));
    }
    bool validPort = false;
    const uint wanted = parser.value(port).toUInt(&validPort);
    // The range check comes before the cast: 70000 parses as a number but would wrap to 4464 as a
    // quint16. listen() is not reached for a bad number, and its 0 means failure.
    if (!validPort || wanted > 65535 || server.listen(quint16(wanted)) == 0) {
        err << "vantry-standin: cannot listen on 127.0.0.1:" << parser.value(port) << Qt::endl;
        return 1;
    }
    if (parser.isSet(certificate)) {
        // QSaveFile writes to a temporary file and renames it on commit, so a reader never finds
        // half a certificate. Doing this before the address is printed means that whoever waits
        // for that line can open the file at once.
        QSaveFile file(parser.value(certificate));
        if (!file.open(QIODevice::WriteOnly) || file.write(server.certificate().toPem()) < 0 || !file.commit()) {
            err << "vantry-standin: cannot write " << file.fileName() << Qt::endl;
            return 1;
        }
    }
    // The first line says where it listens, for whoever started it.
    QTextStream(stdout) << server.baseUrl().toString() << Qt::endl;
    return app.exec();
}
