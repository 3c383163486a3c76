// Choosing a program and setting parameters the way a musician names them:
// programs by number (counted from 1) or by factory title, parameters by name
// or index, values as 0..1 or in the parameter's own unit.
#pragma once

#include <cstdint>
#include <string>

#include "host/plugin_host.h"

namespace morvel::render {

// "N: title" -> "title"; names without such a prefix come back unchanged.
std::string programTitle(const std::string& name);

// Finds the program index (0-based) for "7", "smoky topaz" or "5: smoky topaz"
// (any case). Titles the plug-in had to cut to fit its name length also match
// when typed in full.
bool findProgram(host::PluginHost& plugin, const std::string& text, int32_t& index, std::string& error);

// Finds the parameter index for an exact name (any case) or an index number.
bool findParameter(host::PluginHost& plugin, const std::string& text, int32_t& index, std::string& error);

// Applies "Name=value". A plain value in 0..1 is set as it is; any other
// plain number is handed to the plug-in's own text entry, which accepts unit
// values for some parameters ("Reverb Time=2.5" seconds) and refuses the
// rest. A value with a unit means that unit: "30%" of any parameter's range,
// or seconds, Hz, dB or a multiplier for the parameters shown in them
// ("Reverb Time=1s"). `warning` is set (or cleared) when the setting was
// accepted but has no effect.
bool applySetting(host::PluginHost& plugin, const std::string& setting, std::string& error,
                  std::string* warning = nullptr);

}  // namespace morvel::render
