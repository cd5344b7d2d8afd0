/*
 * Reads GNOME's proxy setting through GSettings into a DesktopProxySetting. Each schema is opened
 * only after the default schema source confirms it is installed, and each key is read only when
 * its schema has it. A missing schema or key therefore leaves an empty string, zero or false
 * instead of ending the program. The top-level schema decides whether there is any setting at all;
 * the http and https child schemas fill their fields only when they are installed.
 */
#include "platform/desktop_proxy.h"

#include <gio/gio.h>

#include <memory>

namespace qep {

namespace {

// Deleter for the Settings handle: it drops the reference that g_settings_new_full returned.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, ObjectUnref>;

// A child schema's settings, or none when the schema is not installed. g_settings_new
// would end the program for a missing schema; the lookup first asks whether it exists.
Settings OpenSchema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  // TRUE makes the lookup also search the parent sources of the default source.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (schema == nullptr) return nullptr;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  return Settings(settings);
}

bool HasKey(GSettings* settings, const char* key) {
  GSettingsSchema* schema = nullptr;
  // g_object_get hands back its own reference to the schema, which is released once the key test
  // is done.
  g_object_get(settings, "settings-schema", &schema, nullptr);
  if (schema == nullptr) return false;
  const bool has = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  return has;
}

std::string Text(GSettings* settings, const char* key) {
  if (!HasKey(settings, key)) return {};
  // g_settings_get_string returns a newly allocated string; it is copied and then freed, and a
  // null result becomes empty.
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

int Number(GSettings* settings, const char* key) {
  return HasKey(settings, key) ? g_settings_get_int(settings, key) : 0;
}

}  // namespace

std::optional<DesktopProxySetting> ReadDesktopProxySetting() {
  const Settings proxy = OpenSchema("org.gnome.system.proxy");
  if (!proxy) return std::nullopt;
  DesktopProxySetting setting;
  setting.Mode = Text(proxy.get(), "mode");
  setting.AutoconfigUrl = Text(proxy.get(), "autoconfig-url");
  if (HasKey(proxy.get(), "ignore-hosts")) {
    gchar** hosts = g_settings_get_strv(proxy.get(), "ignore-hosts");
    // A null array is read as an empty list.
    for (gchar** host = hosts; host != nullptr && *host != nullptr; ++host)
      setting.IgnoreHosts.emplace_back(*host);
    g_strfreev(hosts);
  }
  if (const Settings http = OpenSchema("org.gnome.system.proxy.http")) {
    setting.HttpHost = Text(http.get(), "host");
    setting.HttpPort = Number(http.get(), "port");
    // A schema without the key reads as no authentication, and g_settings_get_boolean is not
    // called for it.
    setting.UseAuthentication =
        HasKey(http.get(), "use-authentication") && g_settings_get_boolean(http.get(), "use-authentication");
    setting.User = Text(http.get(), "authentication-user");
    setting.Password = Text(http.get(), "authentication-password");
  }
  if (const Settings https = OpenSchema("org.gnome.system.proxy.https")) {
    setting.HttpsHost = Text(https.get(), "host");
    setting.HttpsPort = Number(https.get(), "port");
  }
  return setting;
}

}  // namespace qep
