// The process-wide matcher: compiled once from the process-wide signature list, after
// LoadSignatures, and only read after that by every scan of the dialog.
#pragma once

#include "scan/Matcher.h"

// Compiles the matcher from TheSignatureList(). Called once by the dialog's initialisation
// after LoadSignatures, before any scan can run.
void CompileTheSignatureMatcher();

// The compiled matcher; before CompileTheSignatureMatcher, a matcher of no records.
const SignatureMatcher& TheSignatureMatcher();
