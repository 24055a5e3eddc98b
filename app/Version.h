/*
 * Holds the version string that start-up gives to the Application object.
 */
#pragma once

inline constexpr const char* WandelwerkVersion = "2.1.0.0";
