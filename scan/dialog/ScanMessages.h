// ScanMessages: how the scan tells the user of a file it could not open or read, or of a
// folder it could not read. The dialog registers its caption ticker here at initialisation
// (SetScanMessageHandler(ShowTickerMessage)); until then, and in tests without one, the
// messages go nowhere. This keeps scan/ free of the application folder.
#pragma once

#include <functional>
#include <string>

// The messages the matcher shows.
inline constexpr const char* kReadErrorMessage = "Error while reading from file";
inline constexpr const char* kOpenErrorMessage = "Error while opening file";
// A folder that could not be listed wholly: shown once per scan run, however many there are.
inline constexpr const char* kFolderErrorMessage = "Error while reading folder";

using ScanMessageHandler = std::function<void(const std::string&)>;

// Installs the handler (an empty one removes it). Call before any scan runs.
void SetScanMessageHandler(ScanMessageHandler handler);
// Hands `message` to the installed handler, if any.
void ShowScanMessage(const std::string& message);

// Starts a scan run's messages: the next ShowFolderErrorMessage is shown.
void BeginScanRunMessages();
// Hands kFolderErrorMessage to the handler, the first time only since BeginScanRunMessages.
void ShowFolderErrorMessage();
