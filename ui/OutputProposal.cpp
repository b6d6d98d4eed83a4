/*
 * Joins the source's base name to a folder: "/in/a.mov" with current output "/out/b.acf" proposes
 * "/out/a.acf".
 */
#include "ui/OutputProposal.h"

#include "job/PathPieces.h"

std::string ProposeOutputPath(const std::string& sourcePath, const std::string& currentOutput) {
    const std::string baseName = PathPieces::baseNameOf(PathPieces::fileNameOf(sourcePath));
    const std::string directory =
        PathPieces::directoryOf(currentOutput.empty() ? sourcePath : currentOutput);
    return directory + "/" + baseName + ".acf";
}
