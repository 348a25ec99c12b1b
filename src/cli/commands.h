#pragma once
// The add function of every vorn-cli subcommand (one source file each); main calls them
// in this order to build the subcommand table.

#include "cli/command_table.h"

namespace vorn::cli {

void addInfoCommand(CommandTable& table);
void addMakeSampleCommand(CommandTable& table);
void addRenderCommand(CommandTable& table);
void addRoiCommand(CommandTable& table);
void addFigureCommand(CommandTable& table);
void addGaussCommand(CommandTable& table);
void addNlmCommand(CommandTable& table);
void addThresholdCommand(CommandTable& table);
void addMathCommand(CommandTable& table);
void addMipCommand(CommandTable& table);
void addB0Command(CommandTable& table);
void addCorrCommand(CommandTable& table);
void addImportNiftiCommand(CommandTable& table);
void addExportNiftiCommand(CommandTable& table);
void addDicomListCommand(CommandTable& table);
void addDicomImportCommand(CommandTable& table);
void addDicomExportCommand(CommandTable& table);
void addCestFitCommand(CommandTable& table);
void addCestMapsCommand(CommandTable& table);
void addCestShowCommand(CommandTable& table);
void addMergeMapsCommand(CommandTable& table);
void addWasabiCommand(CommandTable& table);
void addCestAsymCommand(CommandTable& table);

}  // namespace vorn::cli
