/*
 * Adds NAME=value comments to finished Ogg Vorbis and FLAC files. For Ogg, pages are read in turn,
 * the three Vorbis header packets collected, the comment packet rebuilt with the new tags, and the
 * headers plus the unchanged audio pages written to a sibling ".comments" file that then replaces
 * the original by rename; audio page numbers shift when the headers take a different number of
 * pages. OggRewrite and File own the libogg and libvorbis state and the stdio handles, so every
 * early return releases them. For FLAC, libFLAC's metadata chain finds or makes the VORBIS_COMMENT
 * block, appends the entries and writes the chain back.
 */
#include "vorbis_comments.h"

#include <FLAC/metadata.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace bgm {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A header packet kept beyond the page it came from.
struct HeaderPacket {
    // A copy of the packet's data, since a packet from ogg_stream_packetout points into the
    // stream's own buffer, which later pages reuse; keep points packet.packet at this copy.
    std::vector<unsigned char> bytes;
    ogg_packet packet{};
    void keep(const ogg_packet& from) {
        bytes.assign(from.packet, from.packet + from.bytes);
        packet = from;
        packet.packet = bytes.data();
    }
};

// libogg and libvorbis state for one rewrite, released however it ends.
struct OggRewrite {
    ogg_sync_state sync{};
    ogg_stream_state input{};
    ogg_stream_state output{};
    vorbis_info info{};
    vorbis_comment comment{};
    // Records whether startStreams ran, so the destructor clears only streams that were
    // initialised.
    bool streams = false;
    OggRewrite() {
        ogg_sync_init(&sync);
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~OggRewrite() {
        if (streams) {
            ogg_stream_clear(&input);
            ogg_stream_clear(&output);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        ogg_sync_clear(&sync);
    }
    void startStreams(int serial) {
        ogg_stream_init(&input, serial);
        ogg_stream_init(&output, serial);
        streams = true;
    }
};

// Header then body; true only when every byte of both was written.
bool writePage(std::FILE* out, const ogg_page& page) {
    return std::fwrite(page.header, 1, static_cast<std::size_t>(page.header_len), out) ==
               static_cast<std::size_t>(page.header_len) &&
           std::fwrite(page.body, 1, static_cast<std::size_t>(page.body_len), out) == static_cast<std::size_t>(page.body_len);
}

}  // namespace

bool addOggVorbisComments(const std::filesystem::path& path, const std::vector<VorbisComment>& comments,
                          std::string& whyNot) {
    // The rewrite goes to a separate file, so the original stays whole until the final rename.
    const std::filesystem::path rewritten = path.string() + ".comments";
    File in(std::fopen(path.string().c_str(), "rb"));
    File out(std::fopen(rewritten.string().c_str(), "wb"));
    if (!in || !out) {
        whyNot = "cannot add the loop points to the Ogg file";
        return false;
    }
    // Closes and removes the partial rewrite; `in` is closed by its File destructor.
    auto fail = [&](const std::string& why) {
        out.reset();
        std::error_code ignored;
        std::filesystem::remove(rewritten, ignored);
        whyNot = "cannot add the loop points to the Ogg file: " + why;
        return false;
    };
    OggRewrite ogg;
    ogg_page page;
    // Feeds the sync state 64 KiB at a time until a whole page comes out; false at end of file.
    auto nextPage = [&] {
        while (ogg_sync_pageout(&ogg.sync, &page) != 1) {
            char* buffer = ogg_sync_buffer(&ogg.sync, 65536);
            const std::size_t got = std::fread(buffer, 1, 65536, in.get());
            if (got == 0) return false;
            ogg_sync_wrote(&ogg.sync, static_cast<long>(got));
        }
        return true;
    };

    // The three header packets: identification, comments, set-up.
    if (!nextPage()) return fail("it holds no Ogg page");
    const int serial = ogg_page_serialno(&page);
    ogg.startStreams(serial);
    HeaderPacket headers[3];
    int headerCount = 0;
    long headerPagesIn = 0;
    for (;;) {
        // Every header page must belong to the stream of the first page.
        if (ogg_page_serialno(&page) != serial || ogg_stream_pagein(&ogg.input, &page) != 0) {
            return fail("its header pages are not one stream's");
        }
        ++headerPagesIn;
        ogg_packet packet;
        // vorbis_synthesis_headerin also fills `info` and `comment`, so the file's existing
        // comments are kept and the new tags are added after them.
        while (headerCount < 3 && ogg_stream_packetout(&ogg.input, &packet) == 1) {
            if (vorbis_synthesis_headerin(&ogg.info, &ogg.comment, &packet) != 0) return fail("it is not Ogg Vorbis");
            headers[headerCount++].keep(packet);
        }
        if (headerCount == 3) {
            // Audio starts on a page of its own.
            if (ogg_stream_packetout(&ogg.input, &packet) != 0) return fail("audio shares the set-up header's page");
            break;
        }
        if (!nextPage()) return fail("its headers are cut short");
    }
    for (const VorbisComment& comment : comments) {
        vorbis_comment_add_tag(&ogg.comment, comment.name.c_str(), comment.value.c_str());
    }
    ogg_packet newComments;
    if (vorbis_commentheader_out(&ogg.comment, &newComments) != 0) return fail("the comments cannot be encoded");
    // The new comment packet takes the number of the one it replaces.
    newComments.packetno = headers[1].packet.packetno;

    // The identification header alone on the first page, then the other two.
    long headerPagesOut = 0;
    bool written = true;
    // ogg_stream_flush forces every pending packet onto pages; each page is counted even after a
    // failed write, and `written` stays false from the first failure.
    auto flushPages = [&] {
        while (ogg_stream_flush(&ogg.output, &page) != 0) {
            written = written && writePage(out.get(), page);
            ++headerPagesOut;
        }
    };
    ogg_stream_packetin(&ogg.output, &headers[0].packet);
    flushPages();
    ogg_stream_packetin(&ogg.output, &newComments);
    ogg_stream_packetin(&ogg.output, &headers[2].packet);
    flushPages();
    ogg_packet_clear(&newComments);
    if (!written) return fail("writing failed");

    // The audio pages as they are, but for their number and checksum.
    const long shift = headerPagesOut - headerPagesIn;
    while (nextPage()) {
        if (ogg_page_serialno(&page) != serial) return fail("it holds more than one stream");
        if (shift != 0) {
            const auto number = static_cast<std::uint32_t>(ogg_page_pageno(&page) + shift);
            // The page sequence number is header bytes 18 to 21, little-endian; the checksum
            // covers the header, so it is set again afterwards.
            for (int i = 0; i < 4; ++i) page.header[18 + i] = static_cast<unsigned char>(number >> (8 * i));
            ogg_page_checksum_set(&page);
        }
        if (!writePage(out.get(), page)) return fail("writing failed");
    }
    in.reset();
    // release hands the stream over so it is closed once, here, where a failed close, and so a
    // failed final flush, can be seen.
    if (std::fclose(out.release()) != 0) return fail("writing failed");
    std::error_code error;
    // The rewritten file takes the original's name, replacing it.
    std::filesystem::rename(rewritten, path, error);
    if (error) return fail(error.message());
    return true;
}

bool addFlacComments(const std::filesystem::path& path, const std::vector<VorbisComment>& comments,
                     std::string& whyNot) {
    struct ChainDeleter {
        void operator()(FLAC__Metadata_Chain* chain) const { FLAC__metadata_chain_delete(chain); }
    };
    struct IteratorDeleter {
        void operator()(FLAC__Metadata_Iterator* iterator) const { FLAC__metadata_iterator_delete(iterator); }
    };
    std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter> chain(FLAC__metadata_chain_new());
    std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter> iterator(FLAC__metadata_iterator_new());
    // Reports the chain's status text, or "out of memory" when no chain could be made.
    auto fail = [&] {
        whyNot = std::string("cannot add the loop points to the FLAC file: ") +
                 (chain ? FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain.get())] : "out of memory");
        return false;
    };
    if (!chain || !iterator || !FLAC__metadata_chain_read(chain.get(), path.string().c_str())) return fail();
    FLAC__StreamMetadata* block = nullptr;
    FLAC__metadata_iterator_init(iterator.get(), chain.get());
    // Walks the blocks until the first VORBIS_COMMENT is found; `block` stays null when there is
    // none.
    do {
        if (FLAC__metadata_iterator_get_block_type(iterator.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            block = FLAC__metadata_iterator_get_block(iterator.get());
        }
    } while (block == nullptr && FLAC__metadata_iterator_next(iterator.get()));
    if (block == nullptr) {
        block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        FLAC__metadata_iterator_init(iterator.get(), chain.get());  // at STREAMINFO, which comes first
        // A block the chain failed to take is still owned here, so it is deleted before failing.
        if (block == nullptr || !FLAC__metadata_iterator_insert_block_after(iterator.get(), block)) {
            if (block != nullptr) FLAC__metadata_object_delete(block);
            return fail();
        }
    }
    for (const VorbisComment& comment : comments) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, comment.name.c_str(),
                                                                             comment.value.c_str()) ||
            !FLAC__metadata_object_vorbiscomment_append_comment(block, entry, false)) {
            return fail();
        }
    }
    // Gathers padding at the end, so the grown comment block may be written back into the file's
    // existing space.
    FLAC__metadata_chain_sort_padding(chain.get());
    // Padding is used when it is there, and the file's timestamps are not preserved.
    if (!FLAC__metadata_chain_write(chain.get(), true, false)) return fail();
    return true;
}

}  // namespace bgm
