// Both signers against the worked examples AWS publishes: the version-2
// examples of the S3 REST authentication page and the version-4 "GET object"
// and "PUT object" examples (a single chunk, examplebucket, us-east-1). The
// expected texts and signatures are AWS's, not computed here.
#include <gtest/gtest.h>

#include <string>

#include "Core/Framework/Net/AWS_Signing.h"

namespace {

const char kAccessKeyId[] = "AKIAIOSFODNN7EXAMPLE";
const char kSecret[] = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

std::string Str(const NarrowString& text) { return std::string(text.Data(), size_t(text.Length())); }

AwsHeader Header(const char* name, const char* value) {
  return AwsHeader{NarrowString(name), NarrowString(value)};
}

// 2007-03-27 19:36:42 UTC and friends, as seconds since 1970.
constexpr int64 kTue27Mar2007 = 1174953600;  // 00:00:00 UTC
int64 At(int32 day, int32 hour, int32 minute, int32 second) {
  return kTue27Mar2007 + int64(day - 27) * 86400 + hour * 3600 + minute * 60 + second;
}

TEST(AWSSigningTest, HttpDateAndAmzDate) {
  EXPECT_EQ(Str(AwsSigning::HttpDate(At(27, 19, 36, 42))), "Tue, 27 Mar 2007 19:36:42 +0000");
  EXPECT_EQ(Str(AwsSigning::HttpDate(At(28, 1, 29, 59))), "Wed, 28 Mar 2007 01:29:59 +0000");
  EXPECT_EQ(Str(AwsSigning::HttpDate(0)), "Thu, 01 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(Str(AwsSigning::AmzDate(1369353600)), "20130524T000000Z");
  // A leap day, and the last second of a year.
  EXPECT_EQ(Str(AwsSigning::HttpDate(951782400)), "Tue, 29 Feb 2000 00:00:00 +0000");
  EXPECT_EQ(Str(AwsSigning::AmzDate(1704067199)), "20231231T235959Z");
}

struct V2Example {
  const char* name;
  const char* method;
  const char* contentMD5;
  const char* contentType;
  int64 date;
  const char* resource;
  const char* stringToSign;
  const char* signature;
};

TEST(AWSSigningTest, Version2ReproducesTheRestAuthenticationExamples) {
  const V2Example examples[] = {
      {"Object GET", "GET", "", "", At(27, 19, 36, 42), "/johnsmith/photos/puppy.jpg",
       "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n/johnsmith/photos/puppy.jpg",
       "bWq2s1WEIj+Ydj0vQ697zp+IXMU="},
      {"Object PUT", "PUT", "", "image/jpeg", At(27, 21, 15, 45), "/johnsmith/photos/puppy.jpg",
       "PUT\n\nimage/jpeg\nTue, 27 Mar 2007 21:15:45 +0000\n/johnsmith/photos/puppy.jpg",
       "MyyxeRY7whkBe+bq8fHCL/2kKUg="},
      {"List", "GET", "", "", At(27, 19, 42, 41), "/johnsmith/",
       "GET\n\n\nTue, 27 Mar 2007 19:42:41 +0000\n/johnsmith/", "htDYFYduRNen8P9ZfE/s9SuKy0U="},
      {"Fetch", "GET", "", "", At(27, 19, 44, 46), "/johnsmith/?acl",
       "GET\n\n\nTue, 27 Mar 2007 19:44:46 +0000\n/johnsmith/?acl", "c2WLPFtWHVgbEmeEG93a4cG37dM="},
      {"Delete (method given in lower case)", "delete", "", "", At(27, 21, 20, 26),
       "/johnsmith/photos/puppy.jpg",
       "DELETE\n\n\nTue, 27 Mar 2007 21:20:26 +0000\n/johnsmith/photos/puppy.jpg",
       "lx3byBScXR6KzyMaifNkardMwNk="},
      {"List all my buckets", "GET", "", "", At(28, 1, 29, 59), "/",
       "GET\n\n\nWed, 28 Mar 2007 01:29:59 +0000\n/", "qGdzdERIC03wnaRNKh6OqZehG9s="},
      {"Unicode keys", "GET", "", "", At(28, 1, 49, 49), "/dictionary/fran%C3%A7ais/pr%c3%a9f%c3%a8re",
       "GET\n\n\nWed, 28 Mar 2007 01:49:49 +0000\n/dictionary/fran%C3%A7ais/pr%c3%a9f%c3%a8re",
       "DNEZGsoieTZ92F3bUfSPQcbGmlM="},
  };
  for (const V2Example& e : examples) {
    SCOPED_TRACE(e.name);
    AwsSigning::V2Input input;
    input.method = e.method;
    input.contentMD5 = e.contentMD5;
    input.contentType = e.contentType;
    input.date = AwsSigning::HttpDate(e.date);
    input.resource = e.resource;
    NarrowString stringToSign = AwsSigning::V2StringToSign(input);
    EXPECT_EQ(Str(stringToSign), e.stringToSign);
    EXPECT_EQ(Str(AwsSigning::V2Signature(kSecret, stringToSign)), e.signature);
  }
}

TEST(AWSSigningTest, Version2CanonicalizesAmazonHeaders) {
  // The "Upload" example: mixed-case x-amz-* names, a name given twice,
  // and headers that are not signed at all.
  AwsSigning::V2Input input;
  input.method = "PUT";
  input.contentMD5 = "4gJE4saaMU4BqNR0kLY+lw==";
  input.contentType = "application/x-download";
  input.date = AwsSigning::HttpDate(At(27, 21, 6, 8));
  input.resource = "/static.johnsmith.net/db-backup.dat.gz";
  input.amzHeaders.Add(Header("User-Agent", "curl/7.15.5"));
  input.amzHeaders.Add(Header("x-amz-acl", "public-read"));
  input.amzHeaders.Add(Header("X-Amz-Meta-ReviewedBy", "joe@johnsmith.net"));
  input.amzHeaders.Add(Header("X-Amz-Meta-ReviewedBy", "jane@johnsmith.net"));
  input.amzHeaders.Add(Header("X-Amz-Meta-FileChecksum", "0x02661779"));
  input.amzHeaders.Add(Header("X-Amz-Meta-ChecksumAlgorithm", " crc32 "));
  input.amzHeaders.Add(Header("Content-Disposition", "attachment; filename=database.dat"));
  NarrowString stringToSign = AwsSigning::V2StringToSign(input);
  EXPECT_EQ(Str(stringToSign),
            "PUT\n4gJE4saaMU4BqNR0kLY+lw==\napplication/x-download\nTue, 27 Mar 2007 21:06:08 +0000\n"
            "x-amz-acl:public-read\nx-amz-meta-checksumalgorithm:crc32\n"
            "x-amz-meta-filechecksum:0x02661779\n"
            "x-amz-meta-reviewedby:joe@johnsmith.net,jane@johnsmith.net\n"
            "/static.johnsmith.net/db-backup.dat.gz");
  EXPECT_EQ(Str(AwsSigning::V2Signature(kSecret, stringToSign)), "ilyl83RwaSoYIEdixDQcA4OnAnc=");
}

TEST(AWSSigningTest, StringToSignBytesAreSpacedLowerCaseHex) {
  EXPECT_EQ(Str(AwsSigning::SpacedHexBytes("PUT\n\xff")), "50 55 54 0a ff");
  EXPECT_EQ(Str(AwsSigning::SpacedHexBytes("")), "");
}

AwsSigning::V4Input ExampleV4(const char* method, const char* uri, const char* payloadHash) {
  AwsSigning::V4Input input;
  input.method = method;
  input.canonicalUri = uri;
  input.payloadHash = payloadHash;
  input.amzDate = "20130524T000000Z";
  input.region = "us-east-1";
  input.service = "s3";
  input.headers.Add(Header("Host", "examplebucket.s3.amazonaws.com"));
  input.headers.Add(Header("x-amz-date", "20130524T000000Z"));
  input.headers.Add(Header("x-amz-content-sha256", payloadHash));
  return input;
}

const char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(AWSSigningTest, Version4ReproducesTheGetObjectExample) {
  AwsSigning::V4Input input = ExampleV4("GET", "/test.txt", kEmptySha256);
  input.headers.Add(Header("Range", "bytes=0-9"));
  NarrowString canonical = AwsSigning::V4CanonicalRequest(input);
  EXPECT_EQ(Str(canonical),
            "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
            "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
            "x-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Str(AwsSigning::V4StringToSign(input)),
            "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
            "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
  EXPECT_EQ(Str(AwsSigning::V4Signature(kSecret, input)),
            "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
  EXPECT_EQ(Str(AwsSigning::V4Authorization(kAccessKeyId, kSecret, input)),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(AWSSigningTest, Version4ReproducesThePutObjectExample) {
  const char body[] = "Welcome to Amazon S3.";
  NarrowString payloadHash = AwsSigning::Sha256Hex(body, sizeof(body) - 1);
  EXPECT_EQ(Str(payloadHash), "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
  // The key "test$file.text" goes into the path encoded once.
  NarrowString uri("/");
  uri.Append(AwsSigning::EncodeKeyPath(u"test$file.text"));
  EXPECT_EQ(Str(uri), "/test%24file.text");
  AwsSigning::V4Input input = ExampleV4("PUT", uri.Data(), payloadHash.Data());
  input.headers.Add(Header("Date", "Fri, 24 May 2013 00:00:00 GMT"));
  input.headers.Add(Header("x-amz-storage-class", "REDUCED_REDUNDANCY"));
  EXPECT_EQ(Str(AwsSigning::V4Authorization(kAccessKeyId, kSecret, input)),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class, "
            "Signature=98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd");
}

TEST(AWSSigningTest, KeysAreEncodedAsS3Expects) {
  struct Case {
    const char16_t* key;
    const char* path;
  };
  const Case cases[] = {
      {u"Crash_1.vxarc", "Crash_1.vxarc"},
      {u"a b/c+d%~-_.", "a%20b/c%2Bd%25~-_."},
      {u"a#b.vxarc", "a%23b.vxarc"},
      {u"\u00e4?.vxarc", "%C3%A4%3F.vxarc"},
      {u"x:y*(1)&=;@!$',.gz", "x%3Ay%2A%281%29%26%3D%3B%40%21%24%27%2C.gz"},
      {u"\U0001F600", "%F0%9F%98%80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Str(AwsSigning::EncodeKeyPath(c.key)), c.path);
  }
  EXPECT_EQ(Str(AwsSigning::UriEncode("a/b", false)), "a%2Fb");
}

}  // namespace
