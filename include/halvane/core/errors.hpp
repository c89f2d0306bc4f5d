#pragma once
// The library's error classes, as the modules above the base layer include them; they are defined in
// the base header so that the table facility, the HTML and HTTP layers and the other bottom layers
// raise the same classes without including the core.

#include "halvane/errors.hpp"
