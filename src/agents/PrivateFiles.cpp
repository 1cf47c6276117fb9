#include "agents/PrivateFiles.h"

#include "agents/RealPaths.h"
#include "code/VantryHome.h"
#include "core/EscapedNames.h"
#include "platform/AppInfo.h"
#include "platform/AppPaths.h"
#include "platform/HomeFolder.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// Used when the build names no application id.
constexpr auto fallbackBundleIdentifier = u"app.vantry.Vantry";

// Below the home folder, in this order: keys and sign-ins of the usual tools, shell history, and
// the places the same things have on other systems (kept so that a home folder shared with one
// stays covered).
const char16_t *const homeEntries[] = {
    u".ssh", u".aws", u".gnupg", u".config/vantry", u".config/gh", u".docker", u".kube", u".azure",
    u".netrc", u".npmrc", u".pypirc", u".git-credentials", u".zsh_history", u".bash_history",
    u"Library/Keychains", u"Library/Cookies",
};

// The same kinds of place as this system keeps them. Entries under .config and .local/share are
// also looked for under the settings and data folders when those are moved elsewhere.
const char16_t *const linuxHomeEntries[] = {
    // Key stores: the Secret Service's keyrings, KDE's wallet, pass, NSS certificates.
    u".local/share/keyrings", u".local/share/kwalletd", u".password-store", u".pki",
    // Shell history.
    u".local/share/fish/fish_history",
    // Cloud sign-ins.
    u".config/gcloud", u".oci", u".terraform.d", u".config/doctl", u".config/containers/auth.json",
    u".config/hub", u".config/glab-cli", u".config/rclone", u".s3cfg", u".boto", u".config/op",
    u".vault-token",
    // Git's own credential store, database passwords, the X display's cookie.
    u".config/git/credentials", u".pgpass", u".my.cnf", u".Xauthority",
    // Shell and REPL histories.
    u".python_history", u".psql_history", u".mysql_history", u".node_repl_history",
    // Session stores of desktop messengers.
    u".config/Signal", u".local/share/TelegramDesktop", u".config/Slack", u".config/discord",
    // Package-registry credentials.
    u".cargo/credentials", u".cargo/credentials.toml", u".gem/credentials", u".m2/settings.xml",
    u".m2/settings-security.xml", u".gradle/gradle.properties", u".nuget/NuGet/NuGet.Config",
    u".config/composer/auth.json", u".composer/auth.json", u".yarnrc.yml", u".config/pip/pip.conf",
    u".pip/pip.conf",
    // Browser and mail profiles: saved passwords and cookies.
    u".mozilla", u".thunderbird", u".librewolf", u".config/google-chrome",
    u".config/google-chrome-beta", u".config/chromium", u".config/BraveSoftware",
    u".config/microsoft-edge", u".config/vivaldi", u".config/opera", u"snap/firefox",
    u"snap/chromium", u".var/app/org.mozilla.firefox", u".var/app/com.google.Chrome",
    u".var/app/org.chromium.Chromium", u".var/app/com.brave.Browser",
};

QString child(const QString &folder, const QString &name)
{
    return (folder.endsWith(u'/') ? folder : folder + u'/') + name;
}

enum class Entry : char { Link, Folder, End };

// Whether the absolute path passes a link on its way down, the path itself included; the walk
// stops at the first name that is missing or not a folder. `seen` keeps what each prefix is for
// the places of one check, which share most of their prefixes.
bool passesALink(const QString &path, QHash<QString, Entry> &seen)
{
    for (qsizetype from = 1; from <= path.size();) {
        const qsizetype slash = path.indexOf(u'/', from);
        const QString prefix = slash < 0 ? path : path.left(slash);
        auto it = seen.constFind(prefix);
        if (it == seen.cend()) {
            struct stat info {};
            const bool found = ::lstat(text::encodedName(prefix).constData(), &info) == 0;
            const Entry entry = !found          ? Entry::End
                : S_ISLNK(info.st_mode)         ? Entry::Link
                : S_ISDIR(info.st_mode)         ? Entry::Folder
                                                : Entry::End;
            it = seen.insert(prefix, entry);
        }
        if (*it != Entry::Folder)
            return *it == Entry::Link;
        if (slash < 0)
            break;
        from = slash + 1;
    }
    return false;
}
} // namespace

PrivateFiles::PrivateFiles(const Places &places)
    : m_home(RealPaths::resolved(places.home))
{
    const QString bundle = places.bundleIdentifier.isEmpty()
        ? QString::fromUtf16(fallbackBundleIdentifier)
        : places.bundleIdentifier;
    const auto homePlaces = [&bundle](const QString &home) {
        QStringList below;
        for (const char16_t *entry : homeEntries)
            below.append(child(home, QString::fromUtf16(entry)));
        below.append(child(home, u"Library/Containers/"_s + bundle));
        return below;
    };
    QStringList entries = homePlaces(m_home);
    entries.append(places.cliHome);
    if (!places.dataHome.isEmpty()) {
        entries.append(child(places.dataHome, u"Vantry"_s));
        entries.append(child(places.dataHome, bundle));
    }

    for (const char16_t *entry : linuxHomeEntries) {
        const QString relative = QString::fromUtf16(entry);
        entries.append(child(m_home, relative));
        if (relative.startsWith(u".config/"_s) && !places.configHome.isEmpty())
            entries.append(child(places.configHome, relative.mid(8)));
        if (relative.startsWith(u".local/share/"_s) && !places.dataHome.isEmpty())
            entries.append(child(places.dataHome, relative.mid(13)));
    }
    if (!places.configHome.isEmpty())
        entries.append(child(places.configHome, u"vantry"_s));
    entries.append(places.ownFolders);
    // Whoever starts the process can point $HOME elsewhere, and the tools and shells it starts
    // keep their keys and history there: both homes hold private places.
    if (places.environmentHome.startsWith(u'/')) {
        const QString environmentHome = RealPaths::resolved(places.environmentHome);
        if (environmentHome != m_home && environmentHome != u"/"_s) {
            entries.append(homePlaces(environmentHome));
            for (const char16_t *entry : linuxHomeEntries)
                entries.append(child(environmentHome, QString::fromUtf16(entry)));
        }
    }

    for (const QString &entry : std::as_const(entries)) {
        if (entry.isEmpty())
            continue;
        const QString absolute = entry.startsWith(u'/') ? entry : QDir::current().absoluteFilePath(entry);
        const QString path = RealPaths::standardized(absolute);
        if (!m_entries.contains(path)) {
            m_entries.append(path);
            m_lowered.append(path.toLower());
        }
    }
}

QStringList PrivateFiles::paths() const
{
    if (m_resolved)
        return *m_resolved;
    // Resolved at every check: a few lstats, and a link made after start-up is not missed.
    QHash<QString, Entry> seen;
    QStringList paths;
    paths.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const QString path =
            passesALink(m_entries.at(i), seen) ? RealPaths::resolved(m_entries.at(i)).toLower() : m_lowered.at(i);
        if (!paths.contains(path))
            paths.append(path);
    }
    return paths;
}

PrivateFiles PrivateFiles::resolvedOnce() const
{
    PrivateFiles copy = *this;
    copy.m_resolved.reset();
    copy.m_resolved = copy.paths();
    return copy;
}

const PrivateFiles &PrivateFiles::shared()
{
    static const PrivateFiles instance(systemPlaces());
    return instance;
}

PrivateFiles::Places PrivateFiles::systemPlaces()
{
    Places places;
    places.home = HomeFolder::real();
    places.cliHome = VantryHome::cliHome();
    places.bundleIdentifier = AppInfo::bundleIdentifier();
    places.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    places.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    places.environmentHome = qEnvironmentVariable("HOME");
    for (const QString &own : {AppPaths::applicationSupport(), AppPaths::config(), AppPaths::cache()}) {
        if (!own.isEmpty())
            places.ownFolders.append(own);
    }
    return places;
}

bool PrivateFiles::isPrivate(const QString &path) const
{
    return isPrivate(QStringList{path});
}

bool PrivateFiles::isPrivate(const QStringList &paths) const
{
    QStringList lowered;
    for (const QString &path : paths)
        lowered.append(path.toLower());
    const auto inside = [&lowered](const QStringList &places) {
        for (const QString &place : places) {
            for (const QString &path : std::as_const(lowered)) {
                if (RealPaths::isWithin(path, place))
                    return true;
            }
        }
        return false;
    };
    return inside(m_lowered) || inside(this->paths());
}

bool PrivateFiles::holdsPrivate(const QString &folder) const
{
    QString lowered = folder.toLower();
    if (!lowered.endsWith(u'/'))
        lowered += u'/';
    const auto below = [&lowered](const QStringList &places) {
        return std::any_of(places.cbegin(), places.cend(), [&lowered](const QString &place) {
            return place.size() > lowered.size() && place.startsWith(lowered);
        });
    };
    return below(m_lowered) || below(paths());
}

std::optional<QString> PrivateFiles::alwaysAsks(const QString &path) const
{
    if (!path.toLower().startsWith(m_home.toLower() + u'/'))
        return std::nullopt;
    const QString relative = path.mid(m_home.size() + 1).toLower();
    if (relative.startsWith(u'.'))
        return u"It is a settings file in your home folder, which your shell, git or other programs "
               u"read and obey."_s;
    if (relative.startsWith(u"library/launchagents/"_s) || relative.startsWith(u"library/launchdaemons/"_s))
        return u"Files here start programs when you log in."_s;
    return std::nullopt;
}
