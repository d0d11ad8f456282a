// Which proxy a request takes: the command line's choice over everything, the
// environment over the desktop, and the desktop's settings as GIO's resolver
// reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "updateclient/SystemProxy.h"

#ifdef TEELINK_HAVE_GIO
#include <gio/gio.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

namespace teelink {

namespace {

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

#ifdef _WIN32
int setenv(const char* name, const char* value, int) {
    return _putenv_s(name, value);
}
int unsetenv(const char* name) {
    return _putenv_s(name, "");
}
#else
using ::setenv;
using ::unsetenv;
#endif

void ClearEnvironment() {
    for (const char* name : kProxyVariables) {
        unsetenv(name);
    }
}

TEST(SystemProxy, TheCommandLinesChoiceOverridesTheSystem) {
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    CServerSettings settings;
    settings.proxyMode = ProxyMode::Direct;
    EXPECT_EQ(PlanProxy("http://x.example/", settings).kind, CProxyPlan::Kind::Direct);
    settings.proxyMode = ProxyMode::Fixed;
    settings.proxyUrl = "http://user:secret@10.0.0.1:3128";
    const CProxyPlan fixed = PlanProxy("http://x.example/", settings);
    EXPECT_EQ(fixed.kind, CProxyPlan::Kind::Via);
    EXPECT_EQ(fixed.proxy, settings.proxyUrl);
    EXPECT_FALSE(fixed.systemCredentials);
    ClearEnvironment();
}

#ifndef _WIN32
// (Windows takes its Internet settings, not the environment.)
TEST(SystemProxy, TheEnvironmentComesBeforeTheDesktop) {
    ClearEnvironment();
    setenv("HTTPS_PROXY", "http://127.0.0.1:8", 1);
    const CProxyPlan plan = PlanProxy("https://x.example/", CServerSettings{});
    EXPECT_EQ(plan.kind, CProxyPlan::Kind::Library);  // libcurl applies it, no_proxy included
    EXPECT_NE(DescribeProxy(plan).find("http://127.0.0.1:8"), std::string::npos);
    ClearEnvironment();
}
#endif

#ifdef TEELINK_HAVE_GIO
// The desktop's settings as GNOME keeps them, in GSettings' memory backend:
// what the resolver makes of a manual proxy and its ignored hosts. (GIO reads
// the backend once per process: CTest runs each case in a process of its own.)
TEST(SystemProxy, TheDesktopsManualProxyAndIgnoredHostsThroughGio) {
    ClearEnvironment();
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);  // GIO then reads GNOME's settings
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema = schemas == nullptr ? nullptr
                                                 : g_settings_schema_source_lookup(
                                                       schemas, "org.gnome.system.proxy", TRUE);
    if (schema == nullptr) {
        GTEST_SKIP() << "the desktop's proxy schema (gsettings-desktop-schemas) is not installed";
    }
    g_settings_schema_unref(schema);
    GSettings* proxy = g_settings_new("org.gnome.system.proxy");
    GSettings* http = g_settings_new("org.gnome.system.proxy.http");
    g_settings_set_string(http, "host", "127.0.0.1");
    g_settings_set_int(http, "port", 3128);
    const gchar* ignored[] = {"localhost", "*.inside.example", nullptr};
    g_settings_set_strv(proxy, "ignore-hosts", ignored);
    g_settings_set_string(proxy, "mode", "manual");

    const CProxyPlan via = PlanProxy("http://update.example.com/r7r8/index.php", {});
    EXPECT_EQ(via.kind, CProxyPlan::Kind::Via) << DescribeProxy(via);
    EXPECT_EQ(via.proxy, "http://127.0.0.1:3128");
    EXPECT_EQ(PlanProxy("http://files.inside.example/", {}).kind, CProxyPlan::Kind::Direct);

    g_settings_set_string(proxy, "mode", "none");
    while (g_main_context_iteration(nullptr, FALSE)) {
    }  // the change reaches the resolver's own view of the settings
    EXPECT_EQ(PlanProxy("http://update.example.com/", {}).kind, CProxyPlan::Kind::Direct);
    g_object_unref(http);
    g_object_unref(proxy);
}
#endif

#ifdef _WIN32
// The Internet settings as Windows' own settings page stores them (the
// connection's settings record: a version, a counter, the flags, then the
// proxy, the bypass list and the setup script's address, each with its
// length), read back through WinHTTP as the tool reads them.
TEST(SystemProxy, WindowsManualProxyAndBypassListFromTheUsersSettings) {
    const wchar_t* key =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    std::vector<BYTE> record;
    const auto dword = [&record](DWORD value) {
        for (int i = 0; i < 4; ++i) {
            record.push_back(static_cast<BYTE>(value >> (8 * i)));
        }
    };
    const auto text = [&](const std::string& value) {
        dword(static_cast<DWORD>(value.size()));
        record.insert(record.end(), value.begin(), value.end());
    };
    dword(0x46);       // the version Windows writes
    dword(1);          // its change counter
    dword(0x1 | 0x2);  // direct, and a manual proxy
    text("127.0.0.1:3128");
    text("<local>;*.inside.example");
    text("");
    record.resize(record.size() + 32, 0);
    HKEY connections = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &connections, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(connections, L"DefaultConnectionSettings", 0, REG_BINARY,
                             record.data(), static_cast<DWORD>(record.size())),
              ERROR_SUCCESS);
    const CProxyPlan via = PlanProxy("http://update.example.com/r7r8/index.php", {});
    EXPECT_EQ(via.kind, CProxyPlan::Kind::Via) << DescribeProxy(via);
    EXPECT_EQ(via.proxy, "http://127.0.0.1:3128");
    EXPECT_TRUE(via.systemCredentials);
    EXPECT_EQ(PlanProxy("http://intranet/", {}).kind, CProxyPlan::Kind::Direct);
    EXPECT_EQ(PlanProxy("http://files.inside.example/", {}).kind, CProxyPlan::Kind::Direct);
    RegDeleteValueW(connections, L"DefaultConnectionSettings");
    RegCloseKey(connections);
    EXPECT_EQ(PlanProxy("http://update.example.com/", {}).kind, CProxyPlan::Kind::Direct);
}
#endif

}  // namespace

}  // namespace teelink
