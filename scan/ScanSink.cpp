/*
 * Holds the sink interface's one out-of-line virtual, which anchors its vtable here.
 */
#include "scan/ScanSink.h"

ScanSink::~ScanSink() = default;
