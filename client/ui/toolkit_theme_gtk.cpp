#include "client/ui/toolkit_theme.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace corvanta::ui {
namespace {

// The built-in theme's rules for these marks, with its second choice alone.
constexpr const char* BITMAP_MARKS_CSS = R"css(
check:checked { -gtk-icon-source: -gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/check-symbolic.symbolic.png")); }
check:indeterminate { -gtk-icon-source: -gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/dash-symbolic.symbolic.png")); }
radio:checked { -gtk-icon-source: -gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/bullet-symbolic.symbolic.png")); }
radio:indeterminate { -gtk-icon-source: -gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/dash-symbolic.symbolic.png")); }
)css";

// GTK_THEME ("name" or "name:variant") is used instead of the setting when it is set.
std::string theme_in_use() {
  if (const char* forced = std::getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
    const std::string named(forced);
    return named.substr(0, named.find(':'));
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return {};
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  std::string chosen = name != nullptr ? name : "";
  g_free(name);
  return chosen;
}

}  // namespace

void prefer_bitmap_marks_of_builtin_theme() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr || theme_in_use() != "Adwaita") return;
  GtkCssProvider* provider = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(provider, BITMAP_MARKS_CSS, -1, nullptr)) {
    // Just above the theme, which GTK gives the settings' priority; the player's own gtk.css
    // still comes after.
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_SETTINGS + 1);
  }
  g_object_unref(provider);
}

}  // namespace corvanta::ui
