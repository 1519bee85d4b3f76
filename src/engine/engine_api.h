#pragma once
// The entry point's declaration now lives with the rest of the engine contract.
#include "engine_abi/engine_api.h"
