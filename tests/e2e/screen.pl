#!/usr/bin/env perl
# Looks at screen grabs, binary PPM files as xwdtopnm writes them.
#   screen.pl drawn GRAB               true when a window is drawn: many colours, not a blank frame
#   screen.pl differs GRAB OTHER SHARE true when more than SHARE (0..1) of the pixels differ clearly
#   screen.pl bands GRAB RRGGBB [TOP BOTTOM]
#                                      prints "x y width height" of each band of rows holding at
#                                      least 6 pixels of about that colour, top to bottom, within
#                                      rows TOP..BOTTOM; true when there is one
use strict;
use warnings;

sub pixels {
    my ($path) = @_;
    open(my $file, '<:raw', $path) or die "cannot read $path\n";
    local $/;
    my $data = <$file>;
    my $space = qr/(?:\s|#[^\n]*\n)+/;
    $data =~ s/\AP6$space(\d+)$space(\d+)$space(\d+)\s//s or die "$path is no binary PPM\n";
    die "$path: only 8-bit channels\n" if $3 > 255;
    return ($1, $2, $data);
}

my $command = shift @ARGV // '';
if ($command eq 'drawn') {
    my (undef, undef, $data) = pixels($ARGV[0]);
    my %colours;
    for (my $at = 0; $at < length($data); $at += 3) {
        $colours{substr($data, $at, 3)} = 1;
        last if keys(%colours) >= 64;
    }
    exit(keys(%colours) >= 64 ? 0 : 1);
}
if ($command eq 'differs') {
    my ($width, $height, $one) = pixels($ARGV[0]);
    my ($otherWidth, $otherHeight, $two) = pixels($ARGV[1]);
    exit 0 if $width != $otherWidth || $height != $otherHeight;
    my @a = unpack('C*', $one);
    my @b = unpack('C*', $two);
    my $differing = 0;
    for (my $at = 0; $at < @a; $at += 3) {
        my $distance = abs($a[$at] - $b[$at]) + abs($a[$at + 1] - $b[$at + 1]) + abs($a[$at + 2] - $b[$at + 2]);
        ++$differing if $distance > 96;
    }
    exit($differing > $ARGV[2] * $width * $height ? 0 : 1);
}
if ($command eq 'bands') {
    my ($width, $height, $data) = pixels($ARGV[0]);
    my @want = map { hex } unpack('(A2)3', $ARGV[1]);
    my $top = $ARGV[2] // 0;
    my $bottom = $ARGV[3] // $height - 1;
    my @bands;
    my $band;
    for my $y ($top .. $bottom) {
        my ($count, $left, $right) = (0, $width, -1);
        for my $x (0 .. $width - 1) {
            my ($r, $g, $b) = unpack('C3', substr($data, ($y * $width + $x) * 3, 3));
            next if abs($r - $want[0]) + abs($g - $want[1]) + abs($b - $want[2]) > 24;
            ++$count;
            $left = $x if $x < $left;
            $right = $x if $x > $right;
        }
        if ($count >= 6) {
            $band //= {top => $y, left => $left, right => $right};
            $band->{bottom} = $y;
            $band->{left} = $left if $left < $band->{left};
            $band->{right} = $right if $right > $band->{right};
        } elsif ($band) {
            push @bands, $band;
            undef $band;
        }
    }
    push @bands, $band if $band;
    printf("%d %d %d %d\n", $_->{left}, $_->{top}, $_->{right} - $_->{left} + 1, $_->{bottom} - $_->{top} + 1)
        for @bands;
    exit(@bands ? 0 : 1);
}
die "usage: screen.pl drawn GRAB | differs GRAB OTHER SHARE | bands GRAB RRGGBB [TOP BOTTOM]\n";
