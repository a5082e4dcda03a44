// Names on the D-Bus session bus through which the application and the QLab 5 stand-in find each other.
#pragma once

namespace tavro::dbus {

// The QLab 5 stand-in: it owns this name while it runs and answers scripts on this interface.
// Method RunScript(s source) -> (i status, s errorText, v result); status as ScriptOutcome::Status.
inline constexpr const char* kQLabService = "com.figure53.QLab5";
inline constexpr const char* kQLabPath = "/com/figure53/QLab5";
inline constexpr const char* kQLabInterface = "com.figure53.QLab5.Scripting";

// The application's scripting commands, each method taking the evaluated arguments as a{sv}
// (keys "cueId", "goTime", "elapsed"): run(a{sv}) -> s, chase(a{sv}), devamp(a{sv}).
inline constexpr const char* kTavroService = "app.tavro.Tavro";
inline constexpr const char* kTavroPath = "/app/tavro/Tavro";
inline constexpr const char* kTavroInterface = "app.tavro.Tavro.Scripting";

} // namespace tavro::dbus
