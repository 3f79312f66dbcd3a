// Writes an Ogg Vorbis file holding a sine tone, for the audio tests' fixtures.
//
//   oggsine <out.ogg> <rate> <channels> <frames> <frequency>
//
// The second channel of a stereo file is the same tone at half the amplitude,
// so the two channels can be told apart. The file is written under a temporary
// name and renamed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vorbis/vorbisenc.h>

namespace {

// Drains the pages that are ready in the stream and stops at the first short write. Without flush,
// libogg hands out a page only once enough data has gathered; with flush it also gives up a
// part-filled one. The page points into the stream's own storage, so it is written before the next
// call.
bool WritePages(FILE* f, ogg_stream_state* os, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
        if (std::fwrite(page.header, 1, size_t(page.header_len), f) != size_t(page.header_len)) return false;
        if (std::fwrite(page.body, 1, size_t(page.body_len), f) != size_t(page.body_len)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: oggsine <out.ogg> <rate> <channels> <frames> <frequency>\n");
        return 2;
    }
    std::string out = argv[1];
    long rate = std::atol(argv[2]);
    int channels = std::atoi(argv[3]);
    long frames = std::atol(argv[4]);
    double frequency = std::atof(argv[5]);
    // Text that is not a number converts to 0, so these lower bounds reject it too.
    if (rate < 8000 || rate > 192000 || channels < 1 || channels > 2 || frames < 1 || frequency <= 0) {
        std::fprintf(stderr, "oggsine: bad arguments\n");
        return 2;
    }

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
        std::fprintf(stderr, "oggsine: the encoder refused %ld Hz, %d channels\n", rate, channels);
        return 1;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);

    std::string temp = out + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        std::perror("oggsine");
        return 1;
    }
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // Vorbis audio must begin on a fresh page, so the three headers are flushed before any audio
    // packet goes in.
    bool ok = WritePages(f, &os, true);

    const double kPi = 3.14159265358979323846;
    long done = 0;
    bool ended = false;
    while (ok && !ended) {
        // For 2500 frames the passes take 1024, 1024 and 452, then 0, which leads to the
        // end-of-stream branch.
        long n = frames - done < 1024 ? frames - done : 1024;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (long i = 0; i < n; ++i) {
                // The phase comes from the absolute frame index, so the tone runs on unbroken
                // across blocks. At 48000 Hz and a frequency of 1000, frame 12 is a quarter cycle:
                // 0.5 here, 0.25 in the second channel.
                double v = 0.5 * std::sin(2.0 * kPi * frequency * double(done + i) / double(rate));
                buffer[0][i] = float(v);
                if (channels == 2) buffer[1][i] = float(v * 0.5);
            }
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else {
            // Writing zero samples tells the encoder that the input is over. Only then does it
            // mark a last packet with e_o_s, which ends the outer loop.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                // After a failed write the packets are still drained, but nothing more reaches the
                // file.
                ok = ok && WritePages(f, &os, false);
                if (packet.e_o_s) ended = true;
            }
        }
    }
    ok = ok && WritePages(f, &os, true);
    // fclose comes first in the expression so that the file is closed even after a failure;
    // buffered data may also fail to be written only here.
    ok = (std::fclose(f) == 0) && ok;
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // The rename is tried only when every write succeeded, so a failed run leaves an existing
    // output file as it was.
    if (!ok || std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "oggsine: could not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
