// Importing KML at scale: the folder scan over one styled file of 10,000 and one of 40,000
// placemarks (read, parsed, every placemark a POI), beside python3-lxml only parsing the same
// file (timed inside Python, so that its start is left out). Rounds alternate; figures are
// medians. The import should grow about linearly: 40,000 at most 5x the time of 10,000.
#include "bench/sidebyside.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// A document as mapping programs write it: a style with its hot spot, folders of placemarks
// with descriptions and a style reference.
std::string StyledDocument(int nPlacemarks)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n"
                    "<name>Trip &amp; more</name>\n<Style id=\"s\"><IconStyle><hotSpot x=\"20\" "
                    "y=\"2\" xunits=\"pixels\" yunits=\"pixels\"/></IconStyle></Style>\n";
    for (int i = 0; i < nPlacemarks; i++) {
        if (i % 1000 == 0)
            s += std::string(i ? "</Folder>\n" : "") + "<Folder><name>Part " +
                 std::to_string(i / 1000) + "</name>\n";
        s += "  <Placemark>\n    <name>Place " + std::to_string(i) +
             "</name>\n    <description>Caf\xC3\xA9 &amp; shop " + std::to_string(i) +
             "</description>\n    <styleUrl>#s</styleUrl>\n    <Point><coordinates>" +
             std::to_string(-170 + (i % 340)) + "." + std::to_string(i % 1000) + "," +
             std::to_string(-80 + (i / 340) % 160) + "." + std::to_string((i * 7) % 1000) +
             ",0</coordinates></Point>\n  </Placemark>\n";
    }
    return s + "</Folder>\n</Document>\n</kml>\n";
}

// One program folder per size, its "POI" folder holding the file.
std::string MakeFolder(int nPlacemarks)
{
    std::string sDir = ZQMakeTempDir("kmlbench");
    mkdir((sDir + "/POI").c_str(), 0755);
    std::string sText = StyledDocument(nPlacemarks);
    FILE* pFile = fopen((sDir + "/POI/places.kml").c_str(), "wb");
    fwrite(sText.data(), 1, sText.size(), pFile);
    fclose(pFile);
    return sDir;
}

double ImportMicroseconds(const std::string& sDir, int nExpected)
{
    ZQSetProgramFolder((sDir + "/").c_str());
    POICONTAINER container;
    double f = MicrosecondsOf([&] { container.ImportKml(); });
    if (container.lLabels.GetCount() != nExpected)
        fprintf(stderr, "imported %d of %d\n", container.lLabels.GetCount(), nExpected);
    ZQSetProgramFolder("");
    return f;
}

double LxmlMicroseconds(const std::string& sDir)
{
    std::string sCommand = "/usr/bin/python3 -c 'import sys, time, lxml.etree as e\n"
                           "t = time.perf_counter(); e.parse(sys.argv[1])\n"
                           "print((time.perf_counter() - t) * 1e6)' '" +
                           sDir + "/POI/places.kml'";
    FILE* pPipe = popen(sCommand.c_str(), "r");
    double f = -1;
    if (pPipe) {
        if (fscanf(pPipe, "%lf", &f) != 1)
            f = -1;
        pclose(pPipe);
    }
    return f;
}

} // namespace

int main()
{
    ZQInitMathTables();
    const int aSizes[2] = {10000, 40000};
    std::string aDirs[2] = {MakeFolder(aSizes[0]), MakeFolder(aSizes[1])};
    bool bLxml = LxmlMicroseconds(aDirs[0]) >= 0;
    if (!bLxml)
        printf("python3-lxml is not installed: the import alone\n");
    double aImport[2], aLxml[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        std::vector<double> aOurs, aPeer;
        ImportMicroseconds(aDirs[k], aSizes[k]); // warm the caches
        for (int r = 0; r < 7; r++) {
            aOurs.push_back(ImportMicroseconds(aDirs[k], aSizes[k]));
            if (bLxml)
                aPeer.push_back(LxmlMicroseconds(aDirs[k]));
        }
        aImport[k] = MedianOf(aOurs);
        if (bLxml)
            aLxml[k] = MedianOf(aPeer);
        printf("KML import %6d placemarks %9.1f ms", aSizes[k], aImport[k] / 1000);
        if (bLxml)
            printf("   lxml parse only %9.1f ms   ratio %.2f", aLxml[k] / 1000,
                   aImport[k] / aLxml[k]);
        printf("\n");
    }
    printf("KML import 40000 / 10000 placemarks: %.2fx (goal: at most 5x)\n",
           aImport[1] / aImport[0]);
    return 0;
}
