/*
 * Holds the three command forms as constexpr tables, which the accessors hand out by reference and
 * the manual page lists together. Every form shares the one --home option through kHome.
 */
#include "shell/command_tables.h"

namespace tarnbrook {
namespace {

// The fields are, in order: the option, its value placeholder, what it sets, and what applies when
// it is absent.
constexpr CommandOption kHome = {
    "--home", "DIR",
    "the program folder, which holds fileshare.ini (the settings), the plug-ins and their files",
    "the folder of the program file, or ~/.local/share/tarnbrook/ when that folder cannot be "
    "written or belongs to the package manager"};

// The window form takes --home and nothing else.
constexpr CommandOption kWindowOptions[] = {kHome};

// Options with an empty placeholder, such as --open-port and --follow-outside-links, are flags
// that take no value.
constexpr CommandOption kServeOptions[] = {
    kHome,
    {"--port", "N", "the TCP port visitors connect to; ports below 1024 need privileges",
     "the port last used, else 8080"},
    {"--root", "DIR", "the shared folder visitors see",
     "the folder last shared, else the demo share root/ in the program folder"},
    {"--pace", "N",
     "the pace of downloads: each sends a piece of 1 MiB every N times 50 ms; 0 sends as fast "
     "as the network takes it",
     "6"},
    {"--style", "classic|modern", "the look of the folder listings",
     "the style last used, else classic"},
    {"--open-port", "", "ask the router to open the port while the server runs", "off"},
    {"--trusted-proxy", "ADDR",
     "the IP address of a reverse proxy whose X-Forwarded-For header names the visitor, for "
     "this run",
     "TrustedProxy of fileshare.ini, else none"},
    {"--upload-folder", "DIR", "let visitors upload into this folder inside the shared folder",
     "the upload folder last used, else no uploads"},
    {"--follow-outside-links", "",
     "follow symbolic links whose target lies outside the shared folder", "off"},
    {"--cert", "FILE",
     "serve HTTPS with this certificate chain (PEM), on the same port: plain HTTP requests are "
     "sent to the https:// address; a renewed file is taken without a restart",
     "plain HTTP only"},
    {"--key", "FILE", "the private key (PEM) of the --cert certificate", "none"},
};

// The password form, like the window form, takes --home alone.
constexpr CommandOption kPasswordOptions[] = {kHome};

// The fields are: the command as typed, a second field left empty in every form here, a summary, a
// closing note, and the option table.
constexpr CommandDescription kWindow = {
    "tarnbrook", "",
    "Shares one folder of this computer with friends over HTTP; without a sub-command it "
    "opens the owner's window.",
    "tarnbrook serve runs the server without a window; tarnbrook password sets the share "
    "password. Each answers --help.",
    kWindowOptions};

// This description and kServeOptions together make up what serve prints for --help.
constexpr CommandDescription kServe = {
    "tarnbrook serve", "",
    "Runs the server without a window until SIGINT or SIGTERM, printing the URLs to tell "
    "visitors and one line per request.",
    "The port, the shared folder and the style given are kept in fileshare.ini at the end, "
    "for the next start.",
    kServeOptions};

// The summary and note here only describe how the password is handled; the reading is done
// elsewhere.
constexpr CommandDescription kPassword = {
    "tarnbrook password", "",
    "Sets the share password, read as one line from standard input (without echo on a "
    "terminal); an empty line removes it.",
    "Only a salted hash is kept, in fileshare.ini, readable by its owner alone. A running "
    "server takes the new password at its next start.",
    kPasswordOptions};

// The manual page lists the forms in this order: window, serve, password.
constexpr const CommandDescription* kForms[] = {&kWindow, &kServe, &kPassword};

}  // namespace

// Each accessor returns static data, so its reference stays valid for the whole run.
const CommandDescription& WindowCommand() {
    return kWindow;
}
const CommandDescription& ServeCommand() {
    return kServe;
}
const CommandDescription& PasswordCommand() {
    return kPassword;
}

// Only the version varies; the name, summary, description, files section and related page are
// fixed text, and kForms supplies the synopsis of all three forms.
ManualPage TarnbrookManualPage(std::string_view version) {
    return {"tarnbrook",
            version,
            "personal web server for sharing a folder with friends",
            "Tarnbrook shares one folder over HTTP: visitors list its folders and download files "
            "with any browser, a whole folder as one ZIP file, and resume downloads with any "
            "download tool. A share password, uploads and plug-ins such as the message plug-in "
            "are the owner's choice.\n\n"
            "Without a sub-command, tarnbrook opens the owner's window, which starts and stops the "
            "server and holds its settings. tarnbrook serve runs the same server without a window, "
            "also as the systemd user service tarnbrook.service. tarnbrook password sets or "
            "removes the share password.",
            kForms,
            "~/.local/share/tarnbrook/ holds the program folder of an installed tarnbrook: "
            "fileshare.ini (the settings, with the password's hash), root/ (the demo share), "
            "Plugins/ (the plug-ins and their files).",
            "gullwatch(1)"};
}

}  // namespace tarnbrook
