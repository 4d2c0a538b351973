# The script API for resource scripts: Tarvex_ZUB::ZUBSDK_PerlAPI(\%in, \%out)
# hands the two hashes to the engine of the process that runs the script and
# returns its status code (0 for success).
package Tarvex_ZUB;

use strict;
use warnings;

our $VERSION = '8.62';

require XSLoader;
XSLoader::load('Tarvex_ZUB');

# The package defines no constants: any other name dies with constant's text.
our $AUTOLOAD;
sub AUTOLOAD {
    (my $name = $AUTOLOAD) =~ s/.*:://;
    return if $name eq 'DESTROY';
    require Carp;
    Carp::croak(constant($name));
}

1;
