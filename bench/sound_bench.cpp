// The sound's two hot paths beside a peer and their floors, in one run.
// 1. OggToWav of every sample of the voice pack; beside oggdec (vorbis-tools, the peer: one
//    process decoding the same files to raw PCM on a pipe, start included) and beside ov_read
//    of the same images into one scratch buffer (the floor: the decoding alone, no image).
// 2. SOUNDMIXER::Mix of 16 playing channels for 10 s of output, in the output's 2,048-frame
//    buffers; beside a plain loop that sums the same 16 buffers, one after the other, into
//    32-bit sums and clips them (the floor: no volumes, no positions, no queues).
// Seven rounds alternate; each figure is the median with the fastest and slowest round, and
// each ratio the median of the rounds' ratios with their smallest and largest.
#include "src/sound/oggtowav.h"
#include "src/sound/soundmixer.h"
#include "src/sound/soundsample.h"

#include "lumora/platform/zqmemory.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// An odd count, so the middle element of the sorted figures is a true median. The loops run from 0
// to ROUNDS inclusive, eight passes, and keep the last seven.
const int ROUNDS = 7;
const int MIX_CHANNELS = 16;
const int MIX_RATE = 22050;
const int MIX_SECONDS = 10;
const int MIX_BUFFER_FRAMES = 2048;

typedef std::chrono::steady_clock CLOCK;

double Seconds(CLOCK::time_point t0)
{
    return std::chrono::duration<double>(CLOCK::now() - t0).count();
}

// One value in seconds for each counted round, in round order. Median, Min and Max need at least
// one value in it.
struct FIGURES {
    std::vector<double> a;
    double Median() const
    {
        // A copy is sorted because PrintRatio pairs two sets by index, so the round order must
        // survive.
        std::vector<double> s = a;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double Min() const { return *std::min_element(a.begin(), a.end()); }
    double Max() const { return *std::max_element(a.begin(), a.end()); }
};

// fScale turns the stored seconds into the printed unit: with 1000 and "ms", 0.25 prints as
// 250.000.
void Print(const char* szName, const FIGURES& f, double fScale, const char* szUnit)
{
    printf("  %-34s %9.3f %s  (%.3f .. %.3f)\n", szName, f.Median() * fScale, szUnit,
           f.Min() * fScale, f.Max() * fScale);
}

void PrintRatio(const char* szName, const FIGURES& a, const FIGURES& b)
{
    // Dividing round by round lets a load that slows both sides of a round largely cancel out.
    // Rounds of 2, 4, 9 against 1, 2, 3 give ratios 2, 2, 3: median 2, largest 3. b needs at least
    // as many rounds as a.
    FIGURES r;
    for (size_t i = 0; i < a.a.size(); i++)
        r.a.push_back(a.a[i] / b.a[i]);
    printf("  ratio %-28s %9.2f     (%.2f .. %.2f)\n", szName, r.Median(), r.Min(), r.Max());
}

std::vector<std::string> OggFiles(const std::string& sFolder)
{
    std::vector<std::string> a;
    if (DIR* d = opendir(sFolder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string s = e->d_name;
            // The length test comes first: it keeps size() - 4 from wrapping on short names and
            // drops a file named just ".ogg". The match is case-sensitive.
            if (s.size() > 4 && s.compare(s.size() - 4, 4, ".ogg") == 0)
                a.push_back(sFolder + "/" + s);
        }
        closedir(d);
    }
    // readdir promises no order; sorting makes every run decode the samples in the same sequence.
    std::sort(a.begin(), a.end());
    return a;
}

// Returns an empty string when the file cannot be opened. It is called before the rounds, so
// OggToWav and the floor work from memory.
std::string ReadAll(const std::string& sPath)
{
    std::string s;
    if (FILE* f = fopen(sPath.c_str(), "rb")) {
        char aBuffer[65536];
        size_t n;
        while ((n = fread(aBuffer, 1, sizeof aBuffer, f)) > 0)
            s.append(aBuffer, n);
        fclose(f);
    }
    return s;
}

// A read position over an image it only borrows, so the string must outlive the decoding.
struct SOURCE {
    const std::string* p;
    size_t nPos;
};

size_t SourceRead(void* pOut, size_t nSize, size_t nCount, void* pSource)
{
    SOURCE* s = static_cast<SOURCE*>(pSource);
    // Counts in whole items, as fread does, and a zero item size yields 0 instead of a division by
    // zero. With 10 bytes left, nSize 4 and nCount 5, it copies 8 bytes and returns 2.
    size_t nWhole = nSize ? (s->p->size() - s->nPos) / nSize : 0;
    size_t n = std::min(nCount, nWhole);
    memcpy(pOut, s->p->data() + s->nPos, n * nSize);
    s->nPos += n * nSize;
    return n;
}

size_t FloorDecode(const std::string& sImage)
{
    SOURCE src = {&sImage, 0};
    // Without seek and tell callbacks the decoder treats the image as a forward-only stream;
    // without a close callback the image stays with the caller.
    ov_callbacks cb = {SourceRead, nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) != 0)
        return 0;
    static char aScratch[4096];
    size_t nTotal = 0;
    int nLink = 0;
    long n;
    // Zero is the end of the stream. A gap in the data (OV_HOLE) matches neither test, so decoding
    // carries on behind it, while the two listed errors end the loop.
    while ((n = ov_read(&vf, aScratch, sizeof aScratch, &nLink)) != 0) {
        if (n > 0)
            nTotal += size_t(n);
        else if (n == OV_EINVAL || n == OV_EBADLINK)
            break;
    }
    ov_clear(&vf);
    return nTotal;
}

void BenchDecoding(const std::string& sFolder)
{
    std::vector<std::string> aFiles = OggFiles(sFolder);
    if (aFiles.empty()) {
        printf("no samples in %s: build the voice pack first\n", sFolder.c_str());
        return;
    }
    std::vector<std::string> aImages;
    std::string sCommand = "oggdec -Q -R -o -";
    size_t nCompressed = 0;
    for (const std::string& s : aFiles) {
        aImages.push_back(ReadAll(s));
        nCompressed += aImages.back().size();
        sCommand += " '" + s + "'";
    }
    sCommand += " > /dev/null";
    FIGURES ours, peer, floor;
    size_t nPcm = 0, nFloorPcm = 0;
    for (int r = 0; r <= ROUNDS; r++) { // round 0 warms the caches
        CLOCK::time_point t0 = CLOCK::now();
        // Reset in each round, so the total printed after the loop is that of one pass.
        nPcm = 0;
        for (const std::string& s : aImages) {
            // Fresh for each sample, so a failed conversion cannot leave the previous, already
            // freed buffer here to be freed again.
            BYTE* pWav = nullptr;
            size_t nWav = 0;
            // The WAV header is taken off so that nPcm counts the same thing as nFloorPcm, samples
            // only.
            if (OggToWav(reinterpret_cast<const BYTE*>(s.data()), s.size(), &pWav, &nWav))
                nPcm += nWav - OGGTOWAV_HEADER_BYTES;
            // Freeing lies inside the timed span, so the figure covers the image's whole life.
            ZQFree(pWav);
        }
        double fOurs = Seconds(t0);
        t0 = CLOCK::now();
        if (system(sCommand.c_str()) != 0)
            printf("oggdec failed\n");
        double fPeer = Seconds(t0);
        t0 = CLOCK::now();
        nFloorPcm = 0;
        for (const std::string& s : aImages)
            nFloorPcm += FloorDecode(s);
        double fFloor = Seconds(t0);
        if (r > 0) {
            ours.a.push_back(fOurs);
            peer.a.push_back(fPeer);
            floor.a.push_back(fFloor);
        }
    }
    printf("OggToWav: %zu samples of the voice pack, %zu bytes of Ogg, %zu bytes of PCM (floor "
           "%zu)\n",
           aFiles.size(), nCompressed, nPcm, nFloorPcm);
    Print("OggToWav, all samples", ours, 1000, "ms");
    Print("oggdec (one process, to a pipe)", peer, 1000, "ms");
    Print("ov_read into a scratch buffer", floor, 1000, "ms");
    PrintRatio("OggToWav / oggdec", ours, peer);
    PrintRatio("OggToWav / ov_read floor", ours, floor);
}

// An output that never calls back: the bench calls Mix as the output thread would.
class BENCHDEVICE : public AUDIODEVICE
{
public:
    int Open(const AUDIOFORMAT*, int, AUDIOFILL, void*) override { return 0; }
    void Close() override {}
    void Lock() override { mtx.lock(); }
    void Unlock() override { mtx.unlock(); }
    void Pause() override {}
    void Start() override {}
    // Recursive, so a thread that already holds the lock can take it again without blocking
    // itself.
    std::recursive_mutex mtx;
};

AUDIODEVICE* MakeBenchDevice()
{
    return new BENCHDEVICE;
}

void BenchMixing()
{
    const int nFrames = MIX_RATE * MIX_SECONDS;
    std::vector<std::vector<int16_t>> aBuffers(MIX_CHANNELS);
    std::vector<SOUNDSAMPLE> aSamples(MIX_CHANNELS);
    uint32_t nSeed = 12345;
    for (int c = 0; c < MIX_CHANNELS; c++) {
        aBuffers[size_t(c)].resize(size_t(nFrames));
        for (int16_t& v : aBuffers[size_t(c)]) {
            nSeed = nSeed * 1103515245u + 12345u;
            // The upper half of the seed is used because the low bits of such a generator repeat
            // in short cycles. A quarter of the range is -8192 to 8191, so 16 channels can still
            // sum past 16 bits and need clipping.
            v = int16_t(nSeed >> 16) / 4;
        }
        SOUNDSAMPLE& s = aSamples[size_t(c)];
        // Points into aBuffers without a copy, so those vectors must not be resized while the
        // mixer may play from them.
        s.pData = reinterpret_cast<BYTE*>(aBuffers[size_t(c)].data());
        s.b8Bit = 0;
        s.nSampleRate = s.nPlayRate = MIX_RATE;
        s.nFrames = nFrames;
    }
    // A static hook shared by all mixers: it is set before this one is built and opened, and
    // cleared after Close.
    SOUNDMIXER::pfnMakeDevice = MakeBenchDevice;
    SOUNDMIXER mixer;
    mixer.Open(MIX_RATE, 16, 0, 0, MIX_CHANNELS);
    std::vector<int16_t> aOut(MIX_BUFFER_FRAMES);
    FIGURES ours, floor;
    // Collects one output sample from each side and is printed at the end, so the optimiser cannot
    // discard the work.
    int64_t nSink = 0;
    for (int r = 0; r <= ROUNDS; r++) {
        // StopAll ends each round, so every channel is queued again here, before the clock starts.
        for (int c = 0; c < MIX_CHANNELS; c++)
            mixer.QueueSample(&aSamples[size_t(c)], c);
        CLOCK::time_point t0 = CLOCK::now();
        // The length is in bytes, two for each mono frame. 220,500 frames take 108 calls, the last
        // one for a full buffer too.
        for (int f = 0; f < nFrames; f += MIX_BUFFER_FRAMES)
            mixer.Mix(reinterpret_cast<BYTE*>(aOut.data()), MIX_BUFFER_FRAMES * 2);
        double fOurs = Seconds(t0);
        nSink += aOut[7];
        t0 = CLOCK::now();
        std::vector<int32_t> aSum(MIX_BUFFER_FRAMES);
        for (int f = 0; f < nFrames; f += MIX_BUFFER_FRAMES) {
            // The last block has 220,500 - 219,136 = 1,364 frames; the limit keeps p[i] inside the
            // channel's buffer.
            int nCount = std::min(MIX_BUFFER_FRAMES, nFrames - f);
            std::fill(aSum.begin(), aSum.end(), 0);
            for (int c = 0; c < MIX_CHANNELS; c++) {
                const int16_t* p = aBuffers[size_t(c)].data() + f;
                for (int i = 0; i < nCount; i++)
                    aSum[size_t(i)] += p[i];
            }
            // Clipping waits until all channels are summed, so a peak that a later channel cancels
            // is not cut: 40,000 - 10,000 stays 30,000.
            for (int i = 0; i < nCount; i++)
                aOut[size_t(i)] = int16_t(std::clamp(aSum[size_t(i)], -32768, 32767));
        }
        double fFloor = Seconds(t0);
        nSink += aOut[7];
        if (r > 0) {
            ours.a.push_back(fOurs);
            floor.a.push_back(fFloor);
        }
        mixer.StopAll();
    }
    printf("Mix: %d playing channels, %d s of 22,050 Hz mono output (sink %lld)\n", MIX_CHANNELS,
           MIX_SECONDS, static_cast<long long>(nSink));
    Print("SOUNDMIXER::Mix", ours, 1000, "ms");
    Print("summing loop (floor)", floor, 1000, "ms");
    PrintRatio("Mix / summing loop", ours, floor);
    mixer.Close();
    SOUNDMIXER::pfnMakeDevice = nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <folder of the voice pack's .ogg samples>\n", argv[0]);
        return 2;
    }
    // A folder without samples only prints a message, and the mixing is still measured.
    BenchDecoding(argv[1]);
    BenchMixing();
    return 0;
}
