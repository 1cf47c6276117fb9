#include "agents/PrivateFiles.h"

#include "agents/RealPaths.h"
#include "code/VantryHome.h"
#include "platform/AppInfo.h"
#include "platform/AppPaths.h"
#include "platform/HomeFolder.h"

#include <QDir>
#include <QStandardPaths>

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
    u".config/hub", u".config/glab-cli",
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
} // namespace

PrivateFiles::PrivateFiles(const Places &places)
    : m_home(RealPaths::resolved(places.home))
{
    QStringList entries;
    for (const char16_t *entry : homeEntries)
        entries.append(child(m_home, QString::fromUtf16(entry)));
    const QString bundle = places.bundleIdentifier.isEmpty()
        ? QString::fromUtf16(fallbackBundleIdentifier)
        : places.bundleIdentifier;
    entries.append(child(m_home, u"Library/Containers/"_s + bundle));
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

    for (const QString &entry : std::as_const(entries)) {
        if (entry.isEmpty())
            continue;
        const QString absolute = entry.startsWith(u'/') ? entry : QDir::current().absoluteFilePath(entry);
        const QString path = RealPaths::resolved(absolute).toLower();
        if (!m_paths.contains(path))
            m_paths.append(path);
    }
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
    for (const QString &own : {AppPaths::applicationSupport(), AppPaths::config(), AppPaths::cache()}) {
        if (!own.isEmpty())
            places.ownFolders.append(own);
    }
    return places;
}

bool PrivateFiles::isPrivate(const QString &path) const
{
    const QString lower = path.toLower();
    for (const QString &entry : m_paths) {
        if (RealPaths::isWithin(lower, entry))
            return true;
    }
    return false;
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
