#pragma once
// Planted: the series model must not reach up into the application layer.
#include "app/document_manager.h"
