/*
 * Parses the one-line signature file into the signer's key and the signature, with a reason for
 * the first field that fails.
 */
#include "trust_internal.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

namespace {

constexpr std::string_view kAlgorithm = "ed25519 ";
constexpr std::size_t kKeyDigits = 64;

}  // namespace

std::optional<SignatureFile> parse_signature(std::string_view text, std::string* why) {
    std::string ignored;
    std::string& reason = why ? *why : ignored;
    // Only one trailing line feed is dropped. Anything after the signature digits, a second line
    // feed included, gives the signature field the wrong length.
    const std::string_view line = internal::without_final_newline(text);
    if (!line.starts_with(kAlgorithm)) {
        reason = "it does not begin with \"ed25519 \"";
        return std::nullopt;
    }
    const std::string_view rest = line.substr(kAlgorithm.size());
    // The space must sit right after the 64 key digits; a shorter rest or a misplaced space fails
    // here.
    if (rest.size() <= kKeyDigits || rest[kKeyDigits] != ' ') {
        reason = "it is not \"ed25519 <public key> <signature>\"";
        return std::nullopt;
    }
    const auto signer = from_hex<32>(rest.substr(0, kKeyDigits));
    const auto signature = from_hex<64>(rest.substr(kKeyDigits + 1));
    if (!signer || !signature) {
        // When both fields are bad, the key is the one reported.
        reason = signer ? "the signature is not 128 hex digits" : "the public key is not 64 hex digits";
        return std::nullopt;
    }
    return SignatureFile{*signer, *signature};
}

}  // namespace vexa::trust
