// QuarantineHost: what the quarantine asks of its host, chosen by the build for the platform
// (QuarantineHost.cpp: the XDG folders; win32/QuarantineHost.cpp: the local application data
// folder). Its digests are the platform's (platform/Sha256.h).
#pragma once

#include <string>

// The store folder when the environment names none; empty when no folder can be named.
std::string DefaultStoreFolder();
