// Names on the D-Bus session bus through which the application and the QLab 5 stand-in find each other,
// and the shape of the values that travel between them.
#pragma once

namespace tavro::dbus {

// The QLab 5 stand-in: it owns this name while it runs and answers scripts on this interface.
// Method RunScript(s source) -> (i status, s errorText, v result).
inline constexpr const char* kQLabService = "com.figure53.QLab5";
inline constexpr const char* kQLabPath = "/com/figure53/QLab5";
inline constexpr const char* kQLabInterface = "com.figure53.QLab5.Scripting";
inline constexpr const char* kRunScriptMethod = "RunScript";

// status of RunScript.
inline constexpr int kStatusCannotCompile = 0;
inline constexpr int kStatusRunFailed = 1;
inline constexpr int kStatusSucceeded = 2;

// result of RunScript: one descriptor node (iv), a kind code and its payload:
//   none    0  s (empty, unused)        real     3  d
//   text    1  s                        boolean  4  b
//   integer 2  x                        list     5  av, each item a node
//                                       record   6  (asav): field names, then one node per field
// A descriptor that is not Succeeded travels as none.
inline constexpr int kKindNone = 0;
inline constexpr int kKindText = 1;
inline constexpr int kKindInteger = 2;
inline constexpr int kKindReal = 3;
inline constexpr int kKindBoolean = 4;
inline constexpr int kKindList = 5;
inline constexpr int kKindRecord = 6;

// The application's scripting commands, each method taking the evaluated arguments as a{sv}
// (keys "cueId", "goTime", "elapsed"): run(a{sv}) -> s, chase(a{sv}), devamp(a{sv}).
inline constexpr const char* kTavroService = "app.tavro.Tavro";
inline constexpr const char* kTavroPath = "/app/tavro/Tavro";
inline constexpr const char* kTavroInterface = "app.tavro.Tavro.Scripting";
// The desktop's "an application that runs already is opened again" on the same object (its path is
// the one the desktop derives from the name): Activate(a{sv} platform_data) shows the main window.
inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";
inline constexpr const char* kActivateMethod = "Activate";

} // namespace tavro::dbus
