// The hooks through which the lower floors reach the higher ones, installed in one place.
#pragma once

// Load, inside DllMain's attach (before any library thread runs). Installs every hook; running
// it again installs the same ones.
void install_floor_hooks();
